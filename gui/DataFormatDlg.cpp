/*
 * Lets the user put together the columns of a format definition, then save them or load others
 * from a file. Each row is an item that owns a validator and the widget editing it, and the dialog
 * reaches both through the item's data roles. Selecting a row places its widget in the settings
 * grid and sets the type box; choosing another type there replaces both objects in the item.
 * Saving collects names, validators and widgets row by row, while loading lets the importer read
 * the file and refills the list.
 */
#include "DataFormatDlg.h"

#include "ColGroupBox.h"
#include "DataSourceChooser.h"
#include "QtTextHelpers.h"
#include "core/DataStorage.h"
#include "core/Importer.h"
#include "core/ProjectSettings.h"
#include "utilities/Settings.h"
#include "utilities/Translation.h"
#include "utilities/Validator.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSpacerItem>
#include <QStandardItem>
#include <QVBoxLayout>

namespace GUI
{
using UTILITIES::String;

namespace
{
// A column's row: owns the column's validator and settings widget, which the item data roles
// point to.
class ColumnItem : public QStandardItem
{
public:
    // Takes ownership of both validator and widget. The name is the item's text, which the user
    // changes by editing the row in the list.
    ColumnItem(const QString& name, std::unique_ptr<UTILITIES::Validator> validator,
               QWidget* widget)
        : QStandardItem(name)
    {
        setFlags(flags() | Qt::ItemIsEditable);
        replace(std::move(validator), widget);
    }
    ColumnItem(const ColumnItem&) = delete;
    ColumnItem& operator=(const ColumnItem&) = delete;
    ~ColumnItem() override { release(); }

    // The previous widget goes before the validator it edits.
    void replace(std::unique_ptr<UTILITIES::Validator> validator, QWidget* widget)
    {
        release();
        m_validator = std::move(validator);
        m_widget = widget;
        // The roles hold plain pointers, so they are rewritten with every replacement; otherwise
        // validatorOf and widgetOf would hand out deleted objects.
        setData(QVariant::fromValue(m_validator.get()), DataFormatDlg::VALIDATOR_ROLE);
        setData(QVariant::fromValue(widget), DataFormatDlg::WIDGET_ROLE);
    }

private:
    void release()
    {
        // The QPointer becomes null if Qt has already deleted the widget along with its parent, so
        // the widget is not deleted twice.
        delete m_widget.data();
        m_widget = nullptr;
        m_validator.reset();
    }

    std::unique_ptr<UTILITIES::Validator> m_validator;
    QPointer<QWidget> m_widget;
};

QPushButton* button(QWidget* parent, const char* name)
{
    auto* result = new QPushButton(parent);
    result->setObjectName(QString::fromLatin1(name));
    return result;
}
} // namespace

DataFormatDlg::DataFormatDlg(QWidget* parent, ORVANE::ProjectSettings* settings,
                             const String& importerKey)
    : QDialog(parent), m_settings(settings)
{
    buildForm();
    setWindowTitle(toTranslatedQString("Create Format Definition ..."));
    lB_existingFile->setText(toTranslatedQString("Open existing Definition:"));
    pB_Load->setText(toTranslatedQString("Open File"));
    gB_Cols->setTitle(toTranslatedQString("Available Columns"));
    pB_Add->setText(toTranslatedQString("Add"));
    pB_RemoveCol->setText(toTranslatedQString("Remove"));
    cB_Save->setText(toTranslatedQString("Apply Definition"));
    gB_ColSettings->setTitle(toTranslatedQString("Column Properties"));
    lB_Type->setText(toTranslatedQString("Datatype of Column:"));
    pB_Save->setText(toTranslatedQString("Save"));
    pB_Close->setText(toTranslatedQString("Close"));
    // Must come before the selectionModel() connection below, because setModel gives the view a
    // new selection model and a connection to an earlier one would be lost.
    lV_Cols->setModel(&m_model);

    connect(pB_Close, &QPushButton::released, this, &DataFormatDlg::pB_Close_released);
    connect(pB_Save, &QPushButton::released, this, &DataFormatDlg::pB_Save_released);
    connect(pB_Add, &QPushButton::released, this, &DataFormatDlg::pB_Add_released);
    connect(pB_RemoveCol, &QPushButton::released, this, &DataFormatDlg::pB_RemoveCol_released);
    connect(pB_Up, &QPushButton::released, this, &DataFormatDlg::pB_Up_released);
    connect(pB_Down, &QPushButton::released, this, &DataFormatDlg::pB_Down_released);
    connect(pB_Load, &QPushButton::released, this, &DataFormatDlg::pB_Load_released);
    connect(lV_Cols, &QListView::clicked, this, &DataFormatDlg::lV_Cols_clicked);
    connect(lV_Cols->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &DataFormatDlg::lV_Cols_selectionChanged);
    connect(cB_DataType, &QComboBox::currentIndexChanged, this,
            &DataFormatDlg::cB_DataType_currentIndexChanged);

    // Save and Load check for a null importer and then return without doing anything.
    m_importer.reset(ORVANE::createImporter(importerKey));
    {
        // The boolean type has no settings box: it is not offered.
        const QSignalBlocker blocker(cB_DataType);
        // The translated label is what the user sees; the type's own name goes into the entry's
        // user data, where findData and currentData look for it. Signals are blocked because
        // adding the first entry moves the index from -1 to 0.
        for (const String& type : UTILITIES::getValidatorTypes())
            if (type != UTILITIES::Validator::BOOLEAN_TYPE)
                cB_DataType->addItem(validatorTypeLabel(type), toQString(type));
    }
    updateControls();
}

// Clearing the model deletes the items, and with them the settings widgets and validators, while
// the rest of the form still exists.
DataFormatDlg::~DataFormatDlg() { clearColumns(); }

// Creates the widgets and layouts without their texts. The constructor calls it first, since the
// translated texts and the connections need the widgets.
void DataFormatDlg::buildForm()
{
    setObjectName(QStringLiteral("DataFormatDlgClass"));
    resize(517, 573);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(11, 11, 11, 11);

    auto* top = new QHBoxLayout();
    lB_existingFile = new QLabel(this);
    lB_existingFile->setObjectName(QStringLiteral("lB_existingFile"));
    lB_existingFile->setMinimumHeight(50);
    top->addWidget(lB_existingFile);
    pB_Load = button(this, "pB_Load");
    top->addWidget(pB_Load);
    top->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    outer->addLayout(top);

    auto* middle = new QHBoxLayout();
    gB_Cols = new QGroupBox(this);
    gB_Cols->setObjectName(QStringLiteral("gB_Cols"));
    auto* cols = new QGridLayout(gB_Cols);
    cols->addItem(new QSpacerItem(20, 10, QSizePolicy::Minimum, QSizePolicy::Fixed), 0, 0);
    cols->addItem(new QSpacerItem(20, 10, QSizePolicy::Expanding, QSizePolicy::Minimum), 1, 0);
    pB_Add = button(gB_Cols, "pB_Add");
    cols->addWidget(pB_Add, 1, 1);
    pB_RemoveCol = button(gB_Cols, "pB_RemoveCol");
    cols->addWidget(pB_RemoveCol, 1, 2);
    cols->addItem(new QSpacerItem(20, 10, QSizePolicy::Expanding, QSizePolicy::Minimum), 1, 3);
    lV_Cols = new QListView(gB_Cols);
    lV_Cols->setObjectName(QStringLiteral("lV_Cols"));
    cols->addWidget(lV_Cols, 2, 0, 1, 4);
    pB_Up = button(gB_Cols, "pB_Up");
    pB_Up->setIcon(QIcon(QStringLiteral(":/gui/Resources/up_16.png")));
    pB_Up->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    cols->addWidget(pB_Up, 3, 1, Qt::AlignRight);
    pB_Down = button(gB_Cols, "pB_Down");
    pB_Down->setIcon(QIcon(QStringLiteral(":/gui/Resources/down_16.png")));
    pB_Down->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    cols->addWidget(pB_Down, 3, 2);
    cB_Save = new QCheckBox(gB_Cols);
    cB_Save->setObjectName(QStringLiteral("cB_Save"));
    cols->addWidget(cB_Save, 4, 0, 1, 4);
    middle->addWidget(gB_Cols);

    gB_ColSettings = new QGroupBox(this);
    gB_ColSettings->setObjectName(QStringLiteral("gB_ColSettings"));
    gridLayout_ColSettings = new QGridLayout(gB_ColSettings);
    gridLayout_ColSettings->setObjectName(QStringLiteral("gridLayout_ColSettings"));
    lB_Type = new QLabel(gB_ColSettings);
    lB_Type->setObjectName(QStringLiteral("lB_Type"));
    lB_Type->setMinimumHeight(40);
    gridLayout_ColSettings->addWidget(lB_Type, 0, 0);
    cB_DataType = new QComboBox(gB_ColSettings);
    cB_DataType->setObjectName(QStringLiteral("cB_DataType"));
    gridLayout_ColSettings->addWidget(cB_DataType, 0, 1);
    // Row 2, between this spacer and the one in row 3, is left free for the settings widget of the
    // selected column; lV_Cols_selectionChanged uses that position.
    gridLayout_ColSettings->addItem(
        new QSpacerItem(20, 10, QSizePolicy::Minimum, QSizePolicy::Fixed), 1, 0);
    gridLayout_ColSettings->addItem(
        new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding), 3, 0);
    middle->addWidget(gB_ColSettings);
    outer->addLayout(middle);

    auto* bottom = new QHBoxLayout();
    bottom->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    pB_Save = button(this, "pB_Save");
    bottom->addWidget(pB_Save);
    pB_Close = button(this, "pB_Close");
    bottom->addWidget(pB_Close);
    bottom->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    outer->addLayout(bottom);
}

// The item keeps ownership, so the pointer holds only until the row is removed or its type is
// changed. A null item gives null.
UTILITIES::Validator* DataFormatDlg::validatorOf(const QStandardItem* item)
{
    return item ? item->data(VALIDATOR_ROLE).value<UTILITIES::Validator*>() : nullptr;
}

QWidget* DataFormatDlg::widgetOf(const QStandardItem* item)
{
    return item ? item->data(WIDGET_ROLE).value<QWidget*>() : nullptr;
}

// Returns -1 both for no selection and for several selected rows, so callers handle the two alike.
int DataFormatDlg::getSelectedRow() const
{
    const QModelIndexList rows = lV_Cols->selectionModel()->selectedRows();
    return rows.size() == 1 ? rows.front().row() : -1;
}

// Save depends only on there being a row; the other controls need a single selected one. With
// three rows and row 2 selected, Up is enabled, but Down is not because 2 < 3 - 1 is false.
void DataFormatDlg::updateControls()
{
    const int row = getSelectedRow();
    const int rows = m_model.rowCount();
    const bool selected = rows > 0 && row >= 0;
    pB_RemoveCol->setEnabled(selected);
    cB_DataType->setEnabled(selected);
    pB_Down->setEnabled(selected && row < rows - 1);
    pB_Up->setEnabled(selected && row > 0);
    pB_Save->setEnabled(rows > 0);
}

QStandardItem* DataFormatDlg::createColumnItem(const String& name,
                                               std::unique_ptr<UTILITIES::Validator> validator)
{
    // The widget has to be made before the validator is moved into the item, since the pointer
    // passed here would be null afterwards.
    QWidget* widget = createColumnWidget(validator.get(), nullptr);
    return new ColumnItem(toQString(name), std::move(validator), widget);
}

// Takes ownership of item whatever the outcome: the model receives it, or it is deleted here when
// the name is taken. After false the caller must not use the pointer.
bool DataFormatDlg::addColumnItem(QStandardItem* item)
{
    if (m_model.hasName(item->text()))
    {
        delete item;
        QMessageBox::critical(nullptr, toTranslatedQString("Error"),
                              toTranslatedQString("The column name has to be unique!\nPlease "
                                                  "enter a different name!"),
                              QMessageBox::Ok);
        return false;
    }
    // A new column goes in front of the selected one, except when the last row or none is
    // selected. With three rows and row 1 selected it becomes row 1 and the old one moves to 2;
    // with row 2 selected it is appended as row 3.
    const int row = getSelectedRow();
    if (row >= 0 && row < m_model.rowCount() - 1)
        m_model.insertRow(row, item);
    else
        m_model.appendRow(item);
    return true;
}

void DataFormatDlg::removeColumn(int row)
{
    // The row's item takes its validator and settings widget with it.
    if (row >= 0 && row < m_model.rowCount())
        m_model.removeRow(row);
}

void DataFormatDlg::swapColumns(int first, int second)
{
    const int rows = m_model.rowCount();
    // Equal rows are refused too, because the second takeItem would find the place already empty
    // and return null.
    if (first < 0 || second < 0 || first >= rows || second >= rows || first == second)
        return;
    // takeItem releases an item without deleting it and keeps the row, so both numbers stay valid.
    // Calling setItem directly would delete the item it replaces.
    QStandardItem* a = m_model.takeItem(first);
    QStandardItem* b = m_model.takeItem(second);
    m_model.setItem(first, b);
    m_model.setItem(second, a);
    // Only the moved column stays selected, so that it can be moved on.
    lV_Cols->selectionModel()->setCurrentIndex(a->index(), QItemSelectionModel::ClearAndSelect);
    lV_Cols->setFocus();
}

void DataFormatDlg::clearColumns() { m_model.clear(); }

void DataFormatDlg::pB_Close_released() { close(); }

void DataFormatDlg::pB_Add_released()
{
    // The result can be ignored, since addColumnItem reports a duplicate name and frees the item
    // itself. The column starts as text, and its type can be changed afterwards.
    addColumnItem(
        createColumnItem(UTILITIES::translate("New column"),
                         UTILITIES::createValidator(UTILITIES::Validator::STRING_TYPE, true, {})));
    updateControls();
}

void DataFormatDlg::pB_RemoveCol_released()
{
    // Without a single selected row this passes -1, which removeColumn ignores.
    removeColumn(getSelectedRow());
    updateControls();
}

void DataFormatDlg::pB_Up_released()
{
    const int row = getSelectedRow();
    if (row > 0)
        swapColumns(row, row - 1);
    updateControls();
}

void DataFormatDlg::pB_Down_released()
{
    const int row = getSelectedRow();
    if (row >= 0 && row < m_model.rowCount() - 1)
        swapColumns(row, row + 1);
    updateControls();
}

void DataFormatDlg::lV_Cols_clicked(const QModelIndex&) { updateControls(); }

// Shows the settings of the newly selected column. Besides answering the view's signal, it is
// called directly by cB_DataType_currentIndexChanged after a widget was replaced.
void DataFormatDlg::lV_Cols_selectionChanged(const QItemSelection& selected, const QItemSelection&)
{
    // The size counts ranges, not rows, and the top row of a single range is the one shown. A mere
    // deselection arrives with no range and leaves the grid as it is.
    if (selected.size() == 1)
    {
        QStandardItem* item = m_model.item(selected.front().top());
        UTILITIES::Validator* validator = validatorOf(item);
        QWidget* widget = widgetOf(item);
        if (validator && widget)
        {
            if (QLayoutItem* shown = gridLayout_ColSettings->itemAtPosition(2, 0))
            {
                QWidget* previous = shown->widget();
                // Only the layout's entry is removed and deleted here. The widget in it still
                // belongs to its column's item, so it is just detached from the form, to be shown
                // again when that column is selected.
                gridLayout_ColSettings->removeItem(shown);
                delete shown;
                if (previous && previous != widget)
                    previous->setParent(nullptr);
            }
            gridLayout_ColSettings->addWidget(widget, 2, 0, 1, 3);
            widget->show();
            // Changing the index runs cB_DataType_currentIndexChanged, which finds the type equal
            // to the validator's and replaces nothing. A type that is not offered, such as
            // boolean, gives -1 and leaves the box alone.
            const int index = cB_DataType->findData(toQString(validator->getType()));
            if (index >= 0)
                cB_DataType->setCurrentIndex(index);
        }
    }
    updateControls();
}

void DataFormatDlg::cB_DataType_currentIndexChanged(int index)
{
    const int row = getSelectedRow();
    if (row >= 0 && index != -1)
    {
        // The cast holds only while every item in the model is a ColumnItem, so rows must be made
        // through createColumnItem or in the same way.
        auto* item = static_cast<ColumnItem*>(m_model.item(row));
        UTILITIES::Validator* validator = validatorOf(item);
        const String type = toWString(cB_DataType->currentData().toString());
        // Replacing happens only when the type really differs, because the fresh validator does
        // not carry over the old one's settings.
        if (validator && widgetOf(item) && validator->getType() != type)
        {
            std::unique_ptr<UTILITIES::Validator> replacement =
                UTILITIES::createValidator(type, true, {});
            // As in createColumnItem, the widget is built while replacement still holds the
            // validator. The old widget stays alive until item->replace deletes it.
            QWidget* widget = createColumnWidget(replacement.get(), item);
            item->replace(std::move(replacement), widget);
            // The selection itself has not changed, so the view sends no signal; this direct call
            // brings the new widget into the grid.
            const QItemSelection selection = lV_Cols->selectionModel()->selection();
            lV_Cols_selectionChanged(selection, selection);
        }
    }
    updateControls();
}

void DataFormatDlg::pB_Save_released()
{
    if (m_model.rowCount() == 0 || !m_importer)
        return;
    const QString file = getFileDialogProvider().saveFileName(
        QString(), toQString(getDefinitionFile()),
        toQString(m_importer->getSettings().getValue(UTILITIES::Settings::FILE_FILTER_SETTINGS)));
    if (file.isEmpty())
        return;
    // The three lists run in parallel: entry 2 of each belongs to row 2. Validators and widgets
    // are only borrowed, so the rows must stay until writeDefinition has returned.
    UTILITIES::StringList names;
    std::vector<UTILITIES::Validator*> validators;
    std::vector<QWidget*> widgets;
    for (int row = 0; row < m_model.rowCount(); ++row)
    {
        const QStandardItem* item = m_model.item(row);
        names.push_back(toWString(item->text()));
        validators.push_back(validatorOf(item));
        widgets.push_back(widgetOf(item));
    }
    if (!writeDefinition(UTILITIES::FileName(toWString(QFileInfo(file).absoluteFilePath())), names,
                         validators, widgets, cB_Save->isChecked()))
        QMessageBox::critical(this, toTranslatedQString("Error"),
                              toTranslatedQString("Writing of format definition failed!"),
                              QMessageBox::Ok);
    updateControls();
}

void DataFormatDlg::pB_Load_released()
{
    if (!m_importer)
        return;
    // Without a group in the program settings the importer's own settings are the start.
    UTILITIES::Settings* group = getImporterSettings();
    UTILITIES::Settings copy = group ? *group : m_importer->getSettings();
    const QString file = getFileDialogProvider().openFileName(
        QString(), toQString(getDefinitionFile()),
        toTranslatedQString(copy.getValue(UTILITIES::Settings::FILE_FILTER_SETTINGS)));
    // An empty name means that no file was chosen; the columns are still untouched at this point.
    if (file.isEmpty())
    {
        updateControls();
        return;
    }
    // From here on the former columns are gone. If the importer then fails to read the file, the
    // list stays empty and its error message is shown.
    clearColumns();
    setDefinitionFile(copy, UTILITIES::FileName(toWString(QFileInfo(file).absoluteFilePath())));
    // The importer must have the settings naming the chosen file before initDataStorage, which
    // takes no file of its own.
    m_importer->setSettings(copy);
    ORVANE::DataStorage storage;
    if (m_importer->initDataStorage(storage))
    {
        std::vector<UTILITIES::Validator*> validators;
        // These pointers are borrowed from storage, which is local to this method, so the list of
        // them is meant only for the fillColumns call.
        for (const auto& validator : storage.getColumnValidators())
            validators.push_back(validator.get());
        fillColumns(storage.getColumnNames(), validators);
    }
    else
        QMessageBox::warning(this, toTranslatedQString("Error"),
                             toQString(m_importer->getErrorMessage()), QMessageBox::Ok);
    updateControls();
}
} // namespace GUI
