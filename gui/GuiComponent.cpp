/*
 * Supplies the common row of the settings editors and the factory that picks the editor for an
 * item. Widgets placed through addWidget or addRowWidget are recorded in m_widgets as well as in
 * the layout, so that removeWidgets and takeWidgets can clear the row or hand it over.
 * createGuiComponent looks up the item, chooses a component by validator type and wraps it in a
 * GroupComponent when the item has dependencies.
 */
#include "GuiComponent.h"

#include "BooleanComponent.h"
#include "DateComponent.h"
#include "DoubleComponent.h"
#include "GroupComponent.h"
#include "IntegerComponent.h"
#include "PathComponent.h"
#include "QtTextHelpers.h"
#include "StringComponent.h"
#include "TimeComponent.h"

#include <QGridLayout>
#include <QLabel>
#include <QSpacerItem>

namespace GUI
{
GuiComponent::GuiComponent(UTILITIES::Settings* settings, const UTILITIES::String& itemName,
                           UTILITIES::Settings::Item* item)
    : QWidget(nullptr), m_settings(settings), m_itemName(itemName), m_item(item),
      m_customValidator(item ? item->m_validator.get() : nullptr), m_layout(new QGridLayout())
{
    m_layout->setSpacing(6);
    m_layout->setColumnStretch(0, 0);
    m_layout->setObjectName(QStringLiteral("ElementLayout"));
    // A null item gives an empty label, still 200 wide, so the editors in column 1 line up between
    // rows.
    auto* label = new QLabel(item ? toTranslatedQString(item->m_label) : QString());
    label->setFixedSize(200, 22);
    addWidget(label, 0);
    // The layout was created without a parent; from here on it and the label placed in it belong
    // to this widget.
    setLayout(m_layout);
}

GuiComponent::~GuiComponent() = default;

void GuiComponent::addWidget(QWidget* widget, int column)
{
    m_layout->addWidget(widget, 0, column, 1, 1);
    m_widgets.append(widget);
}

void GuiComponent::addRowWidget(QWidget* widget, int row, int column)
{
    m_layout->addWidget(widget, row, column, 1, 3);
    m_widgets.append(widget);
}

void GuiComponent::addHorizontalSpacer(int column)
{
    m_layout->addItem(new QSpacerItem(1, 1, QSizePolicy::Expanding, QSizePolicy::Minimum), 0,
                      column, 1, 1);
}

// Spacers are not recorded in m_widgets and therefore stay in the layout. Pointers to the deleted
// widgets kept elsewhere become invalid.
void GuiComponent::removeWidgets()
{
    for (QWidget* widget : m_widgets)
    {
        m_layout->removeWidget(widget);
        delete widget;
    }
    m_widgets.clear();
}

// The list passed in is emptied first and then filled in the order of placement, on which
// GroupComponent relies for its columns. The widgets remain children of this component until the
// caller places them elsewhere.
void GuiComponent::takeWidgets(QList<QWidget*>& widgets)
{
    widgets.clear();
    for (QWidget* widget : m_widgets)
    {
        widgets.append(widget);
        m_layout->removeWidget(widget);
    }
    m_widgets.clear();
}

bool GuiComponent::hasFixedHeight() { return true; }

// Returns what setValue reports, so a caller can tell a rejected value from a stored one.
bool GuiComponent::writeValue(const UTILITIES::String& value)
{
    return m_settings->setValue(m_itemName, value, true);
}

QString GuiComponent::description() const
{
    return m_item ? toTranslatedQString(m_item->m_description) : QString();
}

GuiComponent* createGuiComponent(UTILITIES::Settings* settings, const UTILITIES::String& itemName)
{
    if (!settings)
        return nullptr;
    const auto found = settings->find(itemName);
    if (found == settings->end() || !found->second.m_validator)
        return nullptr;
    // The component keeps this pointer into the settings object, so the entry has to stay in place
    // while the component is used.
    UTILITIES::Settings::Item* item = &found->second;
    // The batch editor is tried before the validator type, and is returned as it is, without a
    // group even if the item has dependencies.
    if (GuiComponent* batch = createBatchExporterComponent(settings, itemName, item))
        return batch;

    const UTILITIES::String type = item->m_validator->getType();
    GuiComponent* component = nullptr;
    if (type == UTILITIES::Validator::BOOLEAN_TYPE)
        component = new BooleanComponent(settings, itemName, item);
    else if (type == UTILITIES::Validator::DATE_TYPE)
        component = new DateComponent(settings, itemName, item);
    else if (type == UTILITIES::Validator::DOUBLE_TYPE)
        component = new DoubleComponent(settings, itemName, item);
    else if (type == UTILITIES::Validator::INTEGER_TYPE)
        component = new IntegerComponent(settings, itemName, item);
    else if (type == UTILITIES::Validator::PATH_TYPE)
        component = new PathComponent(settings, itemName, item);
    else if (type == UTILITIES::Validator::STRING_TYPE)
        component = new StringComponent(settings, itemName, item);
    else if (type == UTILITIES::Validator::TIME_TYPE)
        component = new TimeComponent(settings, itemName, item);
    // Checked before the wrapping, since GroupComponent connects to its main component and takes
    // its widgets without testing for null.
    if (!component)
        return nullptr;
    // A string item with dependencies thus comes back as a GroupComponent that owns a
    // StringComponent.
    if (!item->m_dependencies.empty())
        return new GroupComponent(component, settings, itemName, item);
    return component;
}
} // namespace GUI
