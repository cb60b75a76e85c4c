#pragma once

#include "DataFormatModel.h"
#include "utilities/FileName.h"
#include "utilities/String.h"

#include <QDialog>
#include <QItemSelection>
#include <QMetaType>

#include <memory>
#include <vector>

class QCheckBox;
class QComboBox;
class QGridLayout;
class QGroupBox;
class QLabel;
class QListView;
class QPushButton;
class QStandardItem;

namespace ORVANE
{
class Importer;
class ProjectSettings;
} // namespace ORVANE

namespace UTILITIES
{
class Settings;
class Validator;
} // namespace UTILITIES

Q_DECLARE_METATYPE(UTILITIES::Validator*)

namespace GUI
{
// Builds the column-format definition of a text importer by hand: named columns with their data
// types and settings, loaded from and saved to a definition file through a working importer of
// its own. "Apply Definition" makes the saved file the importer's definition in the program
// settings. Subclasses bind it to one importer.
class DataFormatDlg : public QDialog
{
    Q_OBJECT

public:
    // Item data roles of a column's row: its validator and its settings widget, both owned by
    // the row.
    static constexpr int VALIDATOR_ROLE = Qt::UserRole;
    static constexpr int WIDGET_ROLE = Qt::UserRole + 1;

    // The settings are not owned. An unknown type key leaves the dialog without importer: Save
    // and Load then do nothing.
    DataFormatDlg(QWidget* parent, ORVANE::ProjectSettings* settings,
                  const UTILITIES::String& importerKey);
    ~DataFormatDlg() override;

    // The one selected row, or -1.
    int getSelectedRow() const;
    // A row item over the validator, with its settings widget.
    QStandardItem* createColumnItem(const UTILITIES::String& name,
                                    std::unique_ptr<UTILITIES::Validator> validator);
    // Takes the item; a name that is there already is refused with a message (false). The item
    // goes before the selected row unless that is the last; otherwise at the end.
    bool addColumnItem(QStandardItem* item);
    void removeColumn(int row);
    void swapColumns(int first, int second);
    void clearColumns();
    void updateControls();
    DataFormatModel& getModel() { return m_model; }

public slots:
    void pB_Close_released();
    void pB_Save_released();
    void pB_Add_released();
    void pB_RemoveCol_released();
    void pB_Up_released();
    void pB_Down_released();
    void pB_Load_released();
    void lV_Cols_clicked(const QModelIndex& index);
    void lV_Cols_selectionChanged(const QItemSelection& selected, const QItemSelection& deselected);
    void cB_DataType_currentIndexChanged(int index);

protected:
    // The settings widget of a column; item is the row whose type changes, or null.
    virtual QWidget* createColumnWidget(UTILITIES::Validator* validator, QStandardItem* item) = 0;
    // Builds the rows of a loaded definition; the validators are cloned, not taken.
    virtual bool fillColumns(const UTILITIES::StringList& names,
                             const std::vector<UTILITIES::Validator*>& validators) = 0;
    virtual bool writeDefinition(const UTILITIES::FileName& file,
                                 const UTILITIES::StringList& names,
                                 const std::vector<UTILITIES::Validator*>& validators,
                                 const std::vector<QWidget*>& widgets, bool apply) = 0;
    virtual UTILITIES::String getDefinitionFile() = 0;
    virtual void setDefinitionFile(UTILITIES::Settings& settings,
                                   const UTILITIES::FileName& file) = 0;
    virtual UTILITIES::Settings* getImporterSettings() = 0;

    static UTILITIES::Validator* validatorOf(const QStandardItem* item);
    static QWidget* widgetOf(const QStandardItem* item);

    std::unique_ptr<ORVANE::Importer> m_importer;
    ORVANE::ProjectSettings* m_settings;

private:
    void buildForm();

    QLabel* lB_existingFile = nullptr;
    QPushButton* pB_Load = nullptr;
    QGroupBox* gB_Cols = nullptr;
    QPushButton* pB_Add = nullptr;
    QPushButton* pB_RemoveCol = nullptr;
    QListView* lV_Cols = nullptr;
    QPushButton* pB_Up = nullptr;
    QPushButton* pB_Down = nullptr;
    QCheckBox* cB_Save = nullptr;
    QGroupBox* gB_ColSettings = nullptr;
    QLabel* lB_Type = nullptr;
    QComboBox* cB_DataType = nullptr;
    QGridLayout* gridLayout_ColSettings = nullptr;
    QPushButton* pB_Save = nullptr;
    QPushButton* pB_Close = nullptr;
    DataFormatModel m_model;
};
} // namespace GUI
