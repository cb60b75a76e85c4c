/*
 * Lets the user pick an importer or exporter and swaps that element's settings box into the page.
 * The constructor builds one box for each type key that has a settings group, and the combo box
 * slot moves the boxes in and out of verticalLayout. Combo entries and m_groups must stay in step,
 * because the slot uses the combo index directly as the index into m_groups.
 */
#include "SettingsTab.h"

#include "QtTextHelpers.h"
#include "SettingsElementGroup.h"
#include "core/Exporter.h"
#include "core/Importer.h"
#include "core/ProjectSettings.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace GUI
{
SettingsTab::SettingsTab(QWidget* parent, ORVANE::ProjectSettings* settings,
                         const UTILITIES::String& groupKey, const UTILITIES::String& caption)
    : QWidget(parent), m_settings(settings)
{
    buildForm();
    lB_SettingsList->setText(toTranslatedQString("Available") + QStringLiteral(" ") +
                             toQString(caption));

    UTILITIES::StringList keys;
    // Set together with keys; for an unknown group key both stay empty and the loop below never
    // calls the null pointer.
    UTILITIES::String (*displayName)(const UTILITIES::String&) = nullptr;
    if (groupKey == ORVANE::ProjectSettings::IMPORT_SETTINGS)
    {
        keys = ORVANE::getImporterTypeKeys();
        displayName = &ORVANE::getImporterDisplayName;
    }
    else if (groupKey == ORVANE::ProjectSettings::EXPORT_SETTINGS)
    {
        keys = ORVANE::getExporterTypeKeys();
        displayName = &ORVANE::getExporterDisplayName;
    }
    for (std::size_t j = 0; j < keys.size(); ++j)
    {
        UTILITIES::Settings* group = m_settings->getSettingsGroup(groupKey, keys[j]);
        if (!group)
            continue;
        // After a skipped key j is larger than the number of entries, and the combo box then
        // appends. With keys A, B, C and no group for B, C is inserted at 2 but lands at 1, which
        // is also its place in m_groups.
        cB_ElementList->insertItem(static_cast<int>(j), toQString(displayName(keys[j])),
                                   toQString(keys[j]));
        m_groups.push_back(new SettingsElementGroup(nullptr, keys[j], group));
    }

    // The first insertion already made entry 0 current, before this connection existed, so the
    // first box has to be shown by the direct call that follows.
    connect(cB_ElementList, &QComboBox::currentIndexChanged, this,
            &SettingsTab::cB_ElementList_currentIndexChanged);
    if (!m_groups.empty())
        cB_ElementList_currentIndexChanged(0);
}

SettingsTab::~SettingsTab()
{
    // Boxes not on show have no parent, so nothing else would delete them. The shown one is a
    // child of the page; deleting it here takes it off the child list before the base destructor
    // deletes the children.
    for (SettingsElementGroup* group : m_groups)
        delete group;
}

void SettingsTab::cB_ElementList_currentIndexChanged(int index)
{
    // A combo box reports -1 when it has no current entry.
    if (index < 0 || static_cast<std::size_t>(index) >= m_groups.size())
        return;
    if (m_shownGroup)
    {
        // Out of the page, not destroyed: its edits wait for Save.
        verticalLayout->removeWidget(m_shownGroup);
        m_shownGroup->setParent(nullptr);
    }
    m_shownGroup = m_groups[static_cast<std::size_t>(index)];
    verticalLayout->addWidget(m_shownGroup, 0);
    // Taking away the parent hides a widget, so a box that comes back must be shown again.
    m_shownGroup->show();
}

void SettingsTab::buildForm()
{
    setObjectName(QStringLiteral("SettingsTabClass"));
    resize(400, 300);
    setWindowTitle(QStringLiteral("SettingsTab"));
    verticalLayout_2 = new QVBoxLayout(this);
    verticalLayout_2->setObjectName(QStringLiteral("verticalLayout_2"));
    verticalLayout_2->setSpacing(6);
    verticalLayout_2->setContentsMargins(11, 11, 11, 11);
    verticalLayout = new QVBoxLayout();
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setSpacing(6);
    horizontalLayout = new QHBoxLayout();
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    horizontalLayout->setSpacing(6);
    lB_SettingsList = new QLabel(this);
    lB_SettingsList->setObjectName(QStringLiteral("lB_SettingsList"));
    horizontalLayout->addWidget(lB_SettingsList);
    cB_ElementList = new QComboBox(this);
    cB_ElementList->setObjectName(QStringLiteral("cB_ElementList"));
    horizontalLayout->addWidget(cB_ElementList);
    horizontalLayout->addItem(
        new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    verticalLayout->addLayout(horizontalLayout);
    verticalLayout_2->addLayout(verticalLayout);
}
} // namespace GUI
