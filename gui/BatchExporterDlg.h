#pragma once

#include "BatchExporterDataModel.h"
#include "PythonSyntaxHighlighter.h"
#include "utilities/Settings.h"
#include "utilities/String.h"

#include <QDialog>
#include <QItemSelection>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QStandardItem;

namespace GUI
{
class BatchExporterEditor;
class BatchExporterItem;

// The editor of the batch-command exporter's command list: titles, command lines, types, folder
// filters and Python scripts of all commands. Every change is written at once into the settings
// object handed in (in the settings dialogs their working copy), as the five lists joined by
// "§§§" that the exporter reads.
class BatchExporterDlg : public QDialog
{
    Q_OBJECT

public:
    // settings is not owned and must outlive the dialog; itemName and item are those of the item
    // "BATCHEXPORTER" that the editor stands for.
    BatchExporterDlg(UTILITIES::Settings* settings, const UTILITIES::String& itemName,
                     UTILITIES::Settings::Item* item);
    ~BatchExporterDlg() override;

    bool eventFilter(QObject* watched, QEvent* event) override;

protected:
    // Embedded in the settings dialogs, Escape and Return belong to the dialog around it: a
    // dialog's own handling would hide the embedded editor on Escape.
    void keyPressEvent(QKeyEvent* event) override;

private slots:
    void pB_AddCommand_released();
    void pB_RemoveCommand_released();
    void pB_Up_released();
    void pB_Down_released();
    void pB_Save_released();
    void pB_Load_released();
    void lE_Command_editingFinished();
    void lE_DirFilter_editingFinished();
    void cB_CommandTyp_currentIndexChanged(const QString& text);
    void lV_Commands_clicked(const QModelIndex& index);
    void lV_Commands_selectionChanged(const QItemSelection& selected,
                                      const QItemSelection& deselected);
    void model_itemChanged(QStandardItem* item);

private:
    void buildForm();
    void readCommands();
    void fillTypes();
    // The row of the only selected row; -1 when none or several are selected.
    int selectedRow() const;
    void updateControls();
    void storeCommands();
    void storeList(const UTILITIES::String& key, const UTILITIES::String& value);
    // The command of the list view's current index; null when there is none.
    BatchExporterItem* currentCommand() const;
    void commitParameters(const QString& script);
    void swapRows(int row, int other);
    // False, after a message naming the field, when the value holds the list separator.
    bool acceptsValue(const QString& value, const UTILITIES::String& key);
    void rejectSeparator(const UTILITIES::String& key);
    // While the stored lists differ in length: asks before they are replaced; false for No.
    bool mayReplaceStoredLists();

    QGroupBox* gB_Cols = nullptr;
    QLabel* lB_Commands = nullptr;
    QPushButton* pB_AddCommand = nullptr;
    QPushButton* pB_RemoveCommand = nullptr;
    QListView* lV_Commands = nullptr;
    QPushButton* pB_Up = nullptr;
    QPushButton* pB_Down = nullptr;
    QGroupBox* gB_ColSettings = nullptr;
    QLabel* lB_Commad = nullptr;
    QLineEdit* lE_Command = nullptr;
    QLabel* lB_CommandType = nullptr;
    QComboBox* cB_CommandTyp = nullptr;
    QLabel* lB_DirFilter = nullptr;
    QLineEdit* lE_DirFilter = nullptr;
    QPushButton* pB_Load = nullptr;
    QPushButton* pB_Save = nullptr;
    QPushButton* pB_SaveDlg = nullptr;
    QPushButton* pB_CloseDlg = nullptr;
    // Shows the exporter's complaint while the stored lists differ in length.
    QLabel* lB_ListMismatch = nullptr;

    BatchExporterDataModel m_model;
    UTILITIES::String m_defaultType;
    UTILITIES::Settings* m_settings;
    PythonSyntaxHighlighter m_highlighter;
    // Owned through Qt parenting.
    BatchExporterEditor* m_editor = nullptr;
    bool m_storedListsDiffer = false;
    bool m_showingRefusal = false;
};
} // namespace GUI
