#pragma once

#include "utilities/String.h"

#include <QWidget>

#include <vector>

class QComboBox;
class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace ORVANE
{
class ProjectSettings;
}

namespace GUI
{
class SettingsElementGroup;

// A page of the settings dialog for all importers or all exporters: a combo box of the elements
// and the settings of the chosen one. Each element's group is built once, so edits survive
// switching between elements.
class SettingsTab : public QWidget
{
    Q_OBJECT

public:
    // settings is not owned; groupKey is "importSettings" or "exportSettings" (any other key
    // lists no element).
    SettingsTab(QWidget* parent, ORVANE::ProjectSettings* settings,
                const UTILITIES::String& groupKey, const UTILITIES::String& caption);
    ~SettingsTab() override;

public slots:
    void cB_ElementList_currentIndexChanged(int index);

private:
    void buildForm();

    ORVANE::ProjectSettings* m_settings;
    // One per combo entry, at the same position; owned, shown or not.
    std::vector<SettingsElementGroup*> m_groups;
    SettingsElementGroup* m_shownGroup = nullptr;
    QVBoxLayout* verticalLayout_2 = nullptr;
    QVBoxLayout* verticalLayout = nullptr;
    QHBoxLayout* horizontalLayout = nullptr;
    QLabel* lB_SettingsList = nullptr;
    QComboBox* cB_ElementList = nullptr;
};
} // namespace GUI
