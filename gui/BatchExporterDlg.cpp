/*
 * Edits a list of batch commands that the settings keep as five parallel lists, joined by a
 * separator. The constructor builds the form, connects it, decodes the lists into m_model and
 * selects the first row, which fills the detail fields. An edit goes from its widget through a
 * separator check into the current item, and the list concerned is joined again and stored at
 * once; adding, removing or moving a row stores all five. If the stored lists differ in length,
 * the model stays empty and nothing is written until the user agrees to replace them.
 */
#include "BatchExporterDlg.h"

#include "BatchExporterEditor.h"
#include "BatchExporterItem.h"
#include "DataSourceChooser.h"
#include "QtTextHelpers.h"
#include "exporters/ExporterBatch.h"
#include "utilities/FileSystem.h"
#include "utilities/StringHelpers.h"
#include "utilities/Translation.h"

#include <QComboBox>
#include <QEvent>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QSpacerItem>
#include <QTextDocument>
#include <QVBoxLayout>
#include <QtMath>

namespace GUI
{
using ORVANE::ExporterBatch;
using UTILITIES::String;

namespace
{
const String NEW_COMMAND_TITLE = UTXT("Neues Komando");
// "*.*" would hide script files without a dot.
const QString SCRIPT_FILTER = QStringLiteral("Python (*.py);;Text (*.txt);;All (*)");
// Script lines the editor shows at least.
constexpr int SCRIPT_LINES_SHOWN = 8;

QPushButton* makeButton(QWidget* parent, const char* name, const QString& text,
                        const char* icon = nullptr)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(name));
    // Return in a line edit finishes the edit; it must not also add or remove a command.
    button->setAutoDefault(false);
    if (icon != nullptr)
        button->setIcon(QIcon(QString::fromLatin1(icon)));
    return button;
}

QLabel* makeLabel(QWidget* parent, const char* name)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    return label;
}

QLineEdit* makeLineEdit(QWidget* parent, const char* name)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    return edit;
}

// Gives a new item per call, since the layout that receives it takes ownership.
QSpacerItem* horizontalSpacer()
{
    return new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
}

void showError(QWidget* parent, const char* text)
{
    QMessageBox::critical(parent, QStringLiteral("Fehler"), QString::fromUtf8(text),
                          QMessageBox::Ok);
}
} // namespace

// settings must not be null, as readCommands dereferences it. The dialog starts without a parent
// and gets one when it is placed in a settings row.
BatchExporterDlg::BatchExporterDlg(UTILITIES::Settings* settings, const String&,
                                   UTILITIES::Settings::Item*)
    : QDialog(nullptr), m_settings(settings)
{
    buildForm();
    // setModel gives the view a new selection model, so it must run before the selection signal is
    // connected below.
    lV_Commands->setModel(&m_model);
    // Edits are stored as they are made, so these two buttons have no work to do and are not
    // connected.
    pB_SaveDlg->hide();
    pB_CloseDlg->hide();

    m_editor = new BatchExporterEditor();
    m_editor->setObjectName(QStringLiteral("tE_Parameters"));
    m_editor->installEventFilter(this);
    // Found by the object name that buildForm gives the layout; the two names must stay the same,
    // or the result is null and the next line fails.
    auto* scriptArea = gB_ColSettings->findChild<QVBoxLayout*>(QStringLiteral("vL_Script"));
    // Adding the editor makes gB_ColSettings its parent and so its owner. The minimum height set
    // next is, for a line spacing of 15, a frame width of 1 and a document margin of 4, 8 * 15 + 2
    // * (1 + 4) = 130 pixels.
    scriptArea->addWidget(m_editor);
    // Room for eight lines of script: the layout never squeezes the editor below it.
    m_editor->setMinimumHeight(
        SCRIPT_LINES_SHOWN * m_editor->fontMetrics().lineSpacing() +
        2 * (m_editor->frameWidth() + qCeil(m_editor->document()->documentMargin())));
    m_highlighter.setDocument(m_editor->document());

    gB_Cols->setTitle(toTranslatedQString("Available Batch Commands"));
    lB_Commands->setText(toTranslatedQString("Batch Commands:"));
    pB_AddCommand->setText(toTranslatedQString("Add"));
    pB_RemoveCommand->setText(toTranslatedQString("Remove"));
    gB_ColSettings->setTitle(toTranslatedQString("Batch Command Settings"));
    lB_Commad->setText(toTranslatedQString("Batch Command:"));
    lB_CommandType->setText(toTranslatedQString("BatchType:"));
    lB_DirFilter->setText(toTranslatedQString("Directory Filter:"));

    connect(pB_AddCommand, &QPushButton::released, this, &BatchExporterDlg::pB_AddCommand_released);
    connect(pB_RemoveCommand, &QPushButton::released, this,
            &BatchExporterDlg::pB_RemoveCommand_released);
    connect(pB_Up, &QPushButton::released, this, &BatchExporterDlg::pB_Up_released);
    connect(pB_Down, &QPushButton::released, this, &BatchExporterDlg::pB_Down_released);
    connect(pB_Save, &QPushButton::released, this, &BatchExporterDlg::pB_Save_released);
    connect(pB_Load, &QPushButton::released, this, &BatchExporterDlg::pB_Load_released);
    connect(lE_Command, &QLineEdit::editingFinished, this,
            &BatchExporterDlg::lE_Command_editingFinished);
    connect(lE_DirFilter, &QLineEdit::editingFinished, this,
            &BatchExporterDlg::lE_DirFilter_editingFinished);
    connect(cB_CommandTyp, &QComboBox::currentTextChanged, this,
            &BatchExporterDlg::cB_CommandTyp_currentIndexChanged);
    connect(lV_Commands, &QListView::clicked, this, &BatchExporterDlg::lV_Commands_clicked);
    connect(lV_Commands->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &BatchExporterDlg::lV_Commands_selectionChanged);
    connect(&m_model, &QStandardItemModel::itemChanged, this, &BatchExporterDlg::model_itemChanged);
    m_model.setSeparatorRejection([this](const String& key) { rejectSeparator(key); });

    readCommands();
    // Needed for an empty list, where no selection follows that would disable the detail fields.
    updateControls();
    if (m_model.rowCount() > 0)
    {
        const QModelIndex first = m_model.index(0, 0);
        // Both the current index and the selection matter: currentCommand reads the first,
        // selectedRow the second. With the signals already connected, this selection also loads
        // the command into the detail fields.
        lV_Commands->setCurrentIndex(first);
        lV_Commands->selectionModel()->select(first, QItemSelectionModel::ClearAndSelect);
    }
}

BatchExporterDlg::~BatchExporterDlg()
{
    // The editor and the list view outlive the members they refer to.
    m_editor->removeEventFilter(this);
    // Members are destroyed before the QWidget base deletes the child widgets, so the view would
    // otherwise hold a dead model for a while.
    lV_Commands->setModel(nullptr);
}

// Creates the widgets and layouts only; the constructor sets the translated texts, adds the script
// editor and connects the signals afterwards.
void BatchExporterDlg::buildForm()
{
    setObjectName(QStringLiteral("BatchExporterDlg"));
    resize(786, 624);
    auto* mainGrid = new QGridLayout(this);
    // The editor stands inside a settings page, whose margins surround it already.
    mainGrid->setContentsMargins(0, 0, 0, 0);

    gB_Cols = new QGroupBox(this);
    gB_Cols->setObjectName(QStringLiteral("gB_Cols"));
    auto* commands = new QGridLayout(gB_Cols);
    lB_Commands = makeLabel(gB_Cols, "lB_Commands");
    pB_AddCommand = makeButton(gB_Cols, "pB_AddCommand", QString());
    pB_RemoveCommand = makeButton(gB_Cols, "pB_RemoveCommand", QString());
    auto* addRemove = new QHBoxLayout();
    addRemove->addWidget(pB_AddCommand);
    addRemove->addWidget(pB_RemoveCommand);
    lV_Commands = new QListView(gB_Cols);
    lV_Commands->setObjectName(QStringLiteral("lV_Commands"));
    lV_Commands->setMaximumWidth(180);
    pB_Up = makeButton(gB_Cols, "pB_Up", QString(), ":/gui/Resources/up_16.png");
    pB_Down = makeButton(gB_Cols, "pB_Down", QString(), ":/gui/Resources/down_16.png");
    auto* upDown = new QHBoxLayout();
    upDown->addItem(horizontalSpacer());
    upDown->addWidget(pB_Up);
    upDown->addWidget(pB_Down);
    upDown->addItem(horizontalSpacer());
    commands->addWidget(lB_Commands, 0, 0);
    commands->addLayout(addRemove, 1, 0);
    commands->addWidget(lV_Commands, 2, 0);
    commands->addLayout(upDown, 3, 0);

    gB_ColSettings = new QGroupBox(this);
    gB_ColSettings->setObjectName(QStringLiteral("gB_ColSettings"));
    auto* details = new QGridLayout(gB_ColSettings);
    lB_Commad = makeLabel(gB_ColSettings, "lB_Commad");
    lE_Command = makeLineEdit(gB_ColSettings, "lE_Command");
    lB_CommandType = makeLabel(gB_ColSettings, "lB_CommandType");
    cB_CommandTyp = new QComboBox(gB_ColSettings);
    cB_CommandTyp->setObjectName(QStringLiteral("cB_CommandTyp"));
    lB_DirFilter = makeLabel(gB_ColSettings, "lB_DirFilter");
    lE_DirFilter = makeLineEdit(gB_ColSettings, "lE_DirFilter");
    lE_DirFilter->setFixedWidth(80);
    pB_Load = makeButton(gB_ColSettings, "pB_Load", QString(), ":/gui/Resources/folder_16.png");
    pB_Save = makeButton(gB_ColSettings, "pB_Save", QString(), ":/gui/Resources/save_16.png");
    lB_ListMismatch = makeLabel(gB_ColSettings, "lB_ListMismatch");
    lB_ListMismatch->setWordWrap(true);
    // Stays hidden until readCommands finds stored lists of different lengths.
    lB_ListMismatch->hide();
    details->addWidget(lB_Commad, 0, 0);
    details->addWidget(lE_Command, 0, 1, 1, 5);
    details->addWidget(lB_CommandType, 1, 0);
    details->addWidget(cB_CommandTyp, 1, 1);
    details->addItem(horizontalSpacer(), 1, 2);
    details->addWidget(lB_DirFilter, 1, 3);
    details->addWidget(lE_DirFilter, 1, 4);
    details->addItem(horizontalSpacer(), 1, 5);
    // The script buttons stand above the script editor in the same cell.
    auto* script = new QVBoxLayout();
    script->setObjectName(QStringLiteral("vL_Script"));
    auto* scriptButtons = new QHBoxLayout();
    scriptButtons->addWidget(pB_Load);
    scriptButtons->addWidget(pB_Save);
    scriptButtons->addItem(horizontalSpacer());
    script->addLayout(scriptButtons);
    // The script area spans all six columns, 0 to 5, that the two rows above it use.
    details->addLayout(script, 2, 0, 1, 6);
    details->addWidget(lB_ListMismatch, 3, 0, 1, 6);

    pB_SaveDlg = makeButton(this, "pB_SaveDlg", QStringLiteral("Save"));
    pB_CloseDlg = makeButton(this, "pB_CloseDlg", QStringLiteral("Close"));
    auto* dialogButtons = new QHBoxLayout();
    dialogButtons->addItem(horizontalSpacer());
    dialogButtons->addWidget(pB_SaveDlg);
    dialogButtons->addWidget(pB_CloseDlg);

    mainGrid->addWidget(gB_Cols, 0, 0);
    mainGrid->addWidget(gB_ColSettings, 0, 1);
    mainGrid->addLayout(dialogButtons, 1, 0, 1, 2);
}

void BatchExporterDlg::readCommands()
{
    const ExporterBatch::CommandLists lists = ExporterBatch::decodeCommandLists(*m_settings);
    // The loop below reads five lists with one index, so lists of unequal length must not get that
    // far.
    if (!lists.isConsistent())
    {
        // Nothing is shown that could be taken for the stored commands.
        m_storedListsDiffer = true;
        lB_ListMismatch->setText(QStringLiteral(
            "Verschiedene Anzahl von Batch-Befehlen, Batch-Parametern und Batch-Typen"));
        lB_ListMismatch->show();
        // The type box and m_defaultType stay empty on this path; mayReplaceStoredLists fills them
        // once the user agrees.
        return;
    }
    fillTypes();
    for (std::size_t i = 0; i < lists.titles.size(); ++i)
        m_model.appendRow(new BatchExporterItem(lists.titles[i], lists.commands[i],
                                                lists.parameters[i], lists.types[i],
                                                lists.filters[i]));
}

// Refills the type box and remembers the first type as the one a new command gets, or an empty
// text when no types are offered.
void BatchExporterDlg::fillTypes()
{
    // Clearing and refilling change the current text, which would otherwise reach the slot that
    // stores a command's type.
    const QSignalBlocker blocker(cB_CommandTyp);
    cB_CommandTyp->clear();
    const UTILITIES::StringList types = ExporterBatch::getBatchTypes();
    for (const String& type : types)
        cB_CommandTyp->addItem(toQString(type));
    m_defaultType = types.empty() ? String() : types.front();
}

int BatchExporterDlg::selectedRow() const
{
    const QModelIndexList selected = lV_Commands->selectionModel()->selectedRows();
    // No selection and a multiple selection both give -1, so callers need only test for a negative
    // row.
    return selected.size() == 1 ? selected.front().row() : -1;
}

void BatchExporterDlg::updateControls()
{
    const int row = selectedRow();
    const bool selected = row >= 0;
    for (QWidget* control : std::initializer_list<QWidget*>{
             pB_RemoveCommand, pB_Load, pB_Save, lE_Command, m_editor, lE_DirFilter, cB_CommandTyp})
        control->setEnabled(selected);
    // With three rows, row 0 can only go down and row 2 only up, since 2 < 3 - 1 is false; a
    // single row can do neither.
    pB_Up->setEnabled(selected && row > 0);
    pB_Down->setEnabled(selected && row < m_model.rowCount() - 1);
    pB_AddCommand->setEnabled(true);
}

void BatchExporterDlg::storeList(const String& key, const String& value)
{
    // The items validate every text; what they refuse keeps its stored value.
    m_settings->setValue(key, value, true);
}

// Adding, removing or moving a row shifts positions in all five lists. Position is what ties a
// title to its command, parameters, type and filter, so they are written together.
void BatchExporterDlg::storeCommands()
{
    storeList(ExporterBatch::BATCHCOMMAND_TITLE, m_model.joinTitles());
    storeList(ExporterBatch::BATCH_COMMAND, m_model.joinCommands());
    storeList(ExporterBatch::BATCH_PARAMETERS, m_model.joinParameters());
    storeList(ExporterBatch::BATCH_TYPE, m_model.joinTypes());
    storeList(ExporterBatch::DIR_FILTER, m_model.joinDirFilters());
}

BatchExporterItem* BatchExporterDlg::currentCommand() const
{
    // This is the row with the view's cursor, which is not the same thing as the selection that
    // selectedRow reads. The result is null when there is no current row, and callers test for
    // that.
    const QModelIndex current = lV_Commands->currentIndex();
    return current.isValid() ? m_model.command(current.row()) : nullptr;
}

// Guards the stored lists when their lengths differ. Only adding a command has to ask: the model
// is empty in that state, so the other slots find no row or command and store nothing.
bool BatchExporterDlg::mayReplaceStoredLists()
{
    if (!m_storedListsDiffer)
        return true;
    QMessageBox question(
        QMessageBox::Question, QStringLiteral("Orvane"),
        toTranslatedQString("The stored lists BATCHCOMMAND_TITLE, batchCommand, batchParameters, "
                            "batchType and dirFilter have different numbers of entries. Replace "
                            "all five with the commands of this editor?"),
        QMessageBox::Yes | QMessageBox::No, this);
    // Return or a hasty click on the default keeps the stored lists; a refusal leaves the flag
    // set, so the next Add asks again.
    question.setDefaultButton(QMessageBox::No);
    if (question.exec() != QMessageBox::Yes)
        return false;
    // Once cleared, the question does not come back. The caller goes on to write all five lists,
    // which makes their lengths equal again.
    m_storedListsDiffer = false;
    lB_ListMismatch->hide();
    fillTypes();
    return true;
}

void BatchExporterDlg::rejectSeparator(const String& key)
{
    // The box takes the focus, and a line edit losing it finishes its edit once more.
    if (m_showingRefusal)
        return;
    // Set while the modal box is open and put back on return, so the repeated edit is still
    // refused but without a second box, and a later refusal is shown again.
    const QScopedValueRollback<bool> showing(m_showingRefusal, true);
    const String text =
        (UTILITIES::Format(UTILITIES::translate(
             "The value of \"{1}\" must not contain \"§§§\", which separates the batch commands; "
             "it was not stored.")) %
         key)
            .str();
    QMessageBox::warning(this, QStringLiteral("Orvane"), toQString(text), QMessageBox::Ok);
}

// Checks a text before it reaches an item. A value such as "a§§§b" would read back as two entries
// and put the five lists out of step. On refusal the item and the settings keep their old value,
// and the widget's text is left as typed.
bool BatchExporterDlg::acceptsValue(const QString& value, const String& key)
{
    if (!value.contains(toQString(ExporterBatch::LIST_SEPARATOR)))
        return true;
    rejectSeparator(key);
    return false;
}

void BatchExporterDlg::pB_AddCommand_released()
{
    // Must come before the item is made: agreeing to the replacement is what fills m_defaultType
    // in the case of differing lists.
    if (!mayReplaceStoredLists())
        return;
    auto* item =
        new BatchExporterItem(NEW_COMMAND_TITLE, String(), String(), m_defaultType, String());
    const int row = selectedRow();
    // The new command goes above the selected one, except that with the last row or none selected
    // it goes to the end. With three rows, selecting row 1 puts it at 1 and pushes the old one to
    // 2; selecting row 2 puts it at 3. The model takes ownership either way.
    if (row >= 0 && row < m_model.rowCount() - 1)
        m_model.insertRow(row, item);
    else
        m_model.appendRow(item);
    storeCommands();
    updateControls();
}

void BatchExporterDlg::pB_RemoveCommand_released()
{
    const int row = selectedRow();
    if (row < 0 || m_model.item(row) == nullptr)
        return;
    // removeRow also deletes the item, so no pointer to this command may be used afterwards.
    m_model.removeRow(row);
    storeCommands();
    updateControls();
}

// Exchanges two commands and keeps the moved one selected, so that repeated clicks carry the same
// command on. Both rows must exist and differ, which the two callers ensure.
void BatchExporterDlg::swapRows(int row, int other)
{
    // Both items are taken out before either is put back: setItem deletes the item it replaces,
    // while takeItem hands over ownership and leaves the row standing.
    QStandardItem* moved = m_model.takeItem(row);
    QStandardItem* displaced = m_model.takeItem(other);
    m_model.setItem(row, displaced);
    m_model.setItem(other, moved);
    const QModelIndex index = m_model.index(other, 0);
    lV_Commands->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    lV_Commands->setFocus();
    // Stored only after both rows hold their items again; a join in between would skip the empty
    // row and give a list that is one entry short.
    storeCommands();
    updateControls();
}

void BatchExporterDlg::pB_Up_released()
{
    const int row = selectedRow();
    if (row > 0)
        swapRows(row, row - 1);
}

void BatchExporterDlg::pB_Down_released()
{
    const int row = selectedRow();
    if (row >= 0 && row < m_model.rowCount() - 1)
        swapRows(row, row + 1);
}

void BatchExporterDlg::pB_Save_released()
{
    // An empty name means that the user cancelled, which ends the action without a message.
    const QString fileName =
        getFileDialogProvider().saveFileName(QString(), QString(), SCRIPT_FILTER);
    if (fileName.isEmpty())
        return;
    // Without a current command the second test is not reached, so no file is written and the
    // error is shown. The text comes from the editor and is written as UTF-8, which is what
    // toStdString produces.
    if (currentCommand() == nullptr ||
        !UTILITIES::replaceFile(toWString(fileName), m_editor->toPlainText().toStdString()))
        showError(this, "Fehler beim Speichern des Python-SourceCodes.");
}

void BatchExporterDlg::pB_Load_released()
{
    const QString fileName =
        getFileDialogProvider().openFileName(QString(), QString(), SCRIPT_FILTER);
    if (fileName.isEmpty())
        return;
    QFile file(fileName);
    // Loading needs a command to receive the script, so a missing one is reported like a file that
    // cannot be opened.
    if (currentCommand() == nullptr || !file.open(QIODevice::ReadOnly))
    {
        showError(this, "Fehler beim Laden des Python-SourceCodes.");
        return;
    }
    const QByteArray bytes = file.readAll();
    // readAll has no way to return a failure; a read that broke off shows only in the file's error
    // state. Without this test a partial script could replace the stored one.
    if (file.error() != QFileDevice::NoError)
    {
        showError(this, "Fehler beim Laden des Python-SourceCodes.");
        return;
    }
    // UTF-8, with legacy Windows-1252 scripts keeping their umlauts.
    const QString script = toQString(UTILITIES::narrowToWide(bytes.toStdString()));
    // Checked before the editor is touched, so a refused file leaves the present script in view.
    if (!acceptsValue(script, ExporterBatch::BATCH_PARAMETERS))
        return;
    m_editor->setPlainText(script);
    // Setting the text from code causes no focus-out event, so the script has to be committed
    // here.
    commitParameters(script);
}

// Takes a script into the current command, after a load or when the editor loses the focus.
// Without a current command it does nothing.
void BatchExporterDlg::commitParameters(const QString& script)
{
    BatchExporterItem* command = currentCommand();
    if (command == nullptr || !acceptsValue(script, ExporterBatch::BATCH_PARAMETERS))
        return;
    command->setParameters(toWString(script));
    // No row has moved, so the other four lists still match and only this one is written.
    storeList(ExporterBatch::BATCH_PARAMETERS, m_model.joinParameters());
}

void BatchExporterDlg::lE_Command_editingFinished()
{
    BatchExporterItem* command = currentCommand();
    // The signal also comes when the field merely loses the focus, so a missing command is an
    // ordinary case and passes without a message.
    if (command == nullptr || !acceptsValue(lE_Command->text(), ExporterBatch::BATCH_COMMAND))
        return;
    command->setCommand(toWString(lE_Command->text()));
    storeList(ExporterBatch::BATCH_COMMAND, m_model.joinCommands());
}

void BatchExporterDlg::lE_DirFilter_editingFinished()
{
    BatchExporterItem* command = currentCommand();
    if (command == nullptr || !acceptsValue(lE_DirFilter->text(), ExporterBatch::DIR_FILTER))
        return;
    // The item is changed first because the joined list is read back from the items.
    command->setDirFilter(toWString(lE_DirFilter->text()));
    storeList(ExporterBatch::DIR_FILTER, m_model.joinDirFilters());
}

// Receives the new text, not an index, because it is connected to currentTextChanged. It runs for
// changes by the user; the code that fills or sets the box blocks its signals.
void BatchExporterDlg::cB_CommandTyp_currentIndexChanged(const QString& text)
{
    BatchExporterItem* command = currentCommand();
    if (command == nullptr)
        return;
    command->setType(toWString(text));
    storeList(ExporterBatch::BATCH_TYPE, m_model.joinTypes());
    updateControls();
}

// A click on the row that is already selected changes no selection, so the controls are refreshed
// here as well.
void BatchExporterDlg::lV_Commands_clicked(const QModelIndex&) { updateControls(); }

void BatchExporterDlg::lV_Commands_selectionChanged(const QItemSelection& selected,
                                                    const QItemSelection&)
{
    const QModelIndexList indexes = selected.indexes();
    // selected holds only the newly selected rows. When a selection is merely cleared it is empty,
    // and the fields keep their text while updateControls disables them.
    if (indexes.size() == 1)
        if (const BatchExporterItem* command = m_model.command(indexes.front().row()))
        {
            // Setting these texts from code triggers neither editingFinished nor a focus-out
            // event, so showing a command does not store it again.
            lE_Command->setText(toQString(command->getCommand()));
            lE_DirFilter->setText(toQString(command->getDirFilter()));
            m_editor->setPlainText(toQString(command->getParameters()));
            // A type that is not offered (IMAGINE without the toolkit) shows as none.
            const QSignalBlocker blocker(cB_CommandTyp);
            // findText gives -1 for a type that is not in the box, which clears the display. With
            // signals on, the empty text would then be stored as the command's type, although the
            // user had changed nothing.
            cB_CommandTyp->setCurrentIndex(cB_CommandTyp->findText(
                toQString(command->getType()), Qt::MatchExactly | Qt::MatchCaseSensitive));
        }
    updateControls();
}

// Titles are edited in the list itself: m_model.setData refuses bad ones, and an accepted one
// arrives here to be stored.
void BatchExporterDlg::model_itemChanged(QStandardItem*)
{
    storeList(ExporterBatch::BATCHCOMMAND_TITLE, m_model.joinTitles());
}

void BatchExporterDlg::keyPressEvent(QKeyEvent* event)
{
    // QDialog closes on Escape and presses its default button on Return. Embedded in a settings
    // page, Escape would make the editor vanish from it, so the key goes to QWidget, which passes
    // it on to the parent.
    if (isWindow())
        QDialog::keyPressEvent(event);
    else
        QWidget::keyPressEvent(event);
}

bool BatchExporterDlg::eventFilter(QObject* watched, QEvent* event)
{
    // The script editor has no editingFinished signal, so losing the focus counts as the end of an
    // edit. A click on another command takes the focus before it changes the row, so the script
    // still goes to the command it was written for.
    if (watched == m_editor && event->type() == QEvent::FocusOut)
        commitParameters(m_editor->toPlainText());
    // The event is passed on, not consumed, so that the editor can do its own focus handling.
    return QDialog::eventFilter(watched, event);
}
} // namespace GUI
