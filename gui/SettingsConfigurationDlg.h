#pragma once

#include "core/ConfigurationSelection.h"
#include "utilities/String.h"

#include <QDialog>

#include <map>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;

namespace ORVANE
{
class ProjectSettings;
class ProjectSettingsConfiguration;
} // namespace ORVANE

namespace GUI
{
class ItemSelector;

// Composes the named settings configurations: which importers and exporters each covers and
// whether it includes the general settings. Edits stay in the dialog until Save, which stores
// snapshots of the current program settings, drops the deleted configurations from the store and
// writes its file.
class SettingsConfigurationDlg : public QDialog
{
    Q_OBJECT

public:
    // Neither configurations nor settings is owned; both must outlive the dialog.
    SettingsConfigurationDlg(ORVANE::ProjectSettingsConfiguration* configurations,
                             ORVANE::ProjectSettings* settings, QWidget* parent);

    // Appends the name to the combo box and takes the store's selection for it (empty for a
    // name the store does not hold) into the working map.
    void addConfigurationEntry(const UTILITIES::String& name);
    // The text of the combo box's current entry; empty when there is none.
    UTILITIES::String currentConfigurationName() const;

public slots:
    void cB_Configurations_currentIndexChanged(int index);
    void pB_AddConfiguration_released();
    void pB_DeleteConfiguration_released();
    void pB_Save_released();
    void pB_SaveClose_released();
    void cB_IncludeGeneral_stateChanged(int state);
    void importerSelector_selectionAdded(UTILITIES::String key);
    void importerSelector_selectionRemoved(UTILITIES::String key);
    void exporterSelector_selectionAdded(UTILITIES::String key);
    void exporterSelector_selectionRemoved(UTILITIES::String key);

private:
    void buildForm();
    void translateForm();
    // The selection of the current configuration, or null when none is current.
    ORVANE::ConfigurationSelection* currentSelection();
    void storeSnapshot(const UTILITIES::String& name,
                       const ORVANE::ConfigurationSelection& selection);

    QLabel* lB_Configurations = nullptr;
    QComboBox* cB_Configurations = nullptr;
    QPushButton* pB_AddConfiguration = nullptr;
    QPushButton* pB_DeleteConfiguration = nullptr;
    QGroupBox* gB_Configuration = nullptr;
    QLabel* lB_IncludeGeneral = nullptr;
    QCheckBox* cB_IncludeGeneral = nullptr;
    QGroupBox* gB_Importers = nullptr;
    QGroupBox* gB_Exporter = nullptr;
    QPushButton* pB_Save = nullptr;
    QPushButton* pB_SaveClose = nullptr;
    QPushButton* pB_Cancel = nullptr;

    ORVANE::ProjectSettingsConfiguration* m_configurations;
    ORVANE::ProjectSettings* m_settings;
    std::map<UTILITIES::String, ORVANE::ConfigurationSelection> m_workingMap;
    ItemSelector* m_importerSelector = nullptr;
    ItemSelector* m_exporterSelector = nullptr;
};
} // namespace GUI
