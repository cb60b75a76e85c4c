/*
 * Turns the items of one settings group into a scrolling column of editors. The constructor first
 * builds the frame, a scroll area around a content widget with a grid, then walks the items in
 * order and gives each component it creates a grid row. The components work on the settings object
 * passed in, so that object must outlive this box.
 */
#include "SettingsElementGroup.h"

#include "GuiComponent.h"
#include "QtTextHelpers.h"

#include <QGridLayout>
#include <QScrollArea>
#include <QSpacerItem>

namespace GUI
{
SettingsElementGroup::SettingsElementGroup(QWidget* parent, const UTILITIES::String& name,
                                           UTILITIES::Settings* settings)
    : QGroupBox(parent), m_name(toQString(name)), m_settings(settings)
{
    // Has to come first: scrollAreaContent and gridLayout are null until it has run.
    buildForm();
    setTitle(toTranslatedQString("Settings for") + QStringLiteral(" '") + m_name +
             QStringLiteral("'"));
    scrollAreaContent->setBackgroundRole(QPalette::Button);
    scrollAreaContent->setAutoFillBackground(true);

    int row = 0;
    bool growing = false;
    for (auto entry = m_settings->beginOrder(); entry != m_settings->endOrder(); ++entry)
    {
        const auto item = m_settings->find(entry->second);
        // Dependent items appear inside the group of the item they depend on.
        if (item == m_settings->end() || item->second.m_hidden || item->second.m_dependent)
            continue;
        GuiComponent* component = createGuiComponent(m_settings, entry->second);
        if (!component)
            continue;
        // row counts only the components placed, so skipped items leave no gap, and after the loop
        // it is the first free row, where the spacer goes.
        gridLayout->addWidget(component, row++, 0);
        // A single component of variable height can take up the spare space, so the spacer is then
        // left out.
        growing = growing || !component->hasFixedHeight();
    }
    // Keeps the rows at the top of the scroll area.
    if (!growing)
        gridLayout->addItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding),
                            row, 0);
}

void SettingsElementGroup::buildForm()
{
    setObjectName(QStringLiteral("gB_Settings"));
    resize(415, 327);
    setWindowTitle(QStringLiteral("SettingsElementGroup"));
    gridLayout_2 = new QGridLayout(this);
    gridLayout_2->setObjectName(QStringLiteral("gridLayout_2"));
    gridLayout_2->setSpacing(6);
    gridLayout_2->setContentsMargins(11, 11, 11, 11);
    scrollArea = new QScrollArea(this);
    scrollArea->setObjectName(QStringLiteral("scrollArea"));
    scrollArea->setFrameShape(QFrame::NoFrame);
    scrollArea->setFrameShadow(QFrame::Plain);
    scrollArea->setLineWidth(0);
    scrollArea->setAutoFillBackground(false);
    scrollArea->setWidgetResizable(true);
    scrollAreaContent = new QWidget();
    scrollAreaContent->setObjectName(QStringLiteral("scrollAreaContent"));
    scrollAreaContent->setGeometry(0, 0, 395, 294);
    gridLayout = new QGridLayout(scrollAreaContent);
    gridLayout->setObjectName(QStringLiteral("gridLayout"));
    gridLayout->setSpacing(6);
    gridLayout->setContentsMargins(0, 0, 0, 0);
    // The content widget was made without a parent; the scroll area takes ownership of it here,
    // once its layout is in place.
    scrollArea->setWidget(scrollAreaContent);
    gridLayout_2->addWidget(scrollArea, 0, 0);
}
} // namespace GUI
