#pragma once

#include "utilities/String.h"

#include <QDialog>

#include <memory>

class QHBoxLayout;
class QPushButton;
class QTabWidget;
class QVBoxLayout;

namespace ORVANE
{
class ProjectSettings;
}

namespace UTILITIES
{
class Settings;
}

namespace GUI
{
// The modal settings dialog, over the whole program settings or over one importer's or
// exporter's group. It edits a copy; only Save copies it back over the settings handed in.
class SettingsDlg : public QDialog
{
    Q_OBJECT

public:
    // settings is not owned. Save also writes the settings file and warns when that fails.
    SettingsDlg(QWidget* parent, ORVANE::ProjectSettings* settings);
    // settings (an element's group) is not owned; the program settings that hold it write it
    // with their next save.
    SettingsDlg(QWidget* parent, UTILITIES::Settings* settings,
                const UTILITIES::String& displayName);
    ~SettingsDlg() override;

public slots:
    void pB_Save_released();
    void pB_Cancel_released();

private:
    void buildForm();
    void setTexts();

    std::unique_ptr<ORVANE::ProjectSettings> m_programCopy;
    ORVANE::ProjectSettings* m_programSource = nullptr;
    std::unique_ptr<UTILITIES::Settings> m_elementCopy;
    UTILITIES::Settings* m_elementSource = nullptr;

    QVBoxLayout* verticalLayout_2 = nullptr;
    QVBoxLayout* verticalLayout = nullptr;
    QTabWidget* tabSettings = nullptr;
    QWidget* tabGeneral = nullptr;
    QVBoxLayout* verticalLayout_4 = nullptr;
    QVBoxLayout* generalLayout = nullptr;
    QWidget* tab_4 = nullptr;
    QHBoxLayout* horizontalLayout_2 = nullptr;
    QPushButton* pB_Save = nullptr;
    QPushButton* pB_Cancel = nullptr;
};
} // namespace GUI
