/*
 * Lets the user draw lines from importer columns to exporter elements and stores these assignments
 * as a mapping file. A new choice in a combo box removes that side's labels and the lines, creates
 * the importer or exporter with its project settings, lays out its labels and redraws the
 * configured mapping. Drops, loaded files and the configured mapping go through connectLabels,
 * which applies the rules, and addConnection, which keeps m_mapping and m_connections in step.
 * Lines point to labels and labels to validators, so teardown goes in that order: lines, labels,
 * then their source. showMapping supplies the texts and the scene, so it comes before showing the
 * dialog.
 */
#include "ExporterMappingDlg.h"

#include "DataSourceChooser.h"
#include "ExporterMappingLabel.h"
#include "ImporterMappingLabel.h"
#include "MappingConnection.h"
#include "QtTextHelpers.h"
#include "core/DataStorage.h"
#include "core/Exporter.h"
#include "core/Importer.h"
#include "core/ProjectSettings.h"
#include "utilities/FileSystem.h"
#include "utilities/Translation.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGraphicsProxyWidget>
#include <QGraphicsView>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QSpacerItem>

#include <algorithm>
#include <cmath>

namespace GUI
{
using ORVANE::ProjectSettings;
using UTILITIES::String;

namespace
{
const int COLUMN_MARGIN = 30;
// Keeps the rows clear of the "Delete all Connections" button, which layoutExporterColumn places
// at height 0.
const int TOP_OFFSET = 40;
const int ROW_GAP = 10;

// The error text of the exporter's last check, without the run's "initialisation failed" lead
// that the exporter puts before it for the protocol.
QString checkMessage(ORVANE::Exporter& exporter)
{
    String message = exporter.getErrorMessage();
    // The lead is looked up in translated form because it is compared with a finished message; a
    // message that starts differently is returned whole.
    const String lead = UTILITIES::translate("Initialisation of export process failed.");
    if (message.compare(0, lead.size(), lead) == 0)
        message.erase(0, lead.size());
    return toQString(message);
}

// Widest text and the font's height.
QSize measure(const QFont& font, const UTILITIES::StringList& names)
{
    // An empty list gives width 0 but still the font's height.
    const QFontMetrics metrics(font);
    int widest = 0;
    for (const String& name : names)
        widest = std::max(widest, metrics.horizontalAdvance(toQString(name)));
    return QSize(widest, metrics.height());
}

// Distance from one row's top to the next: a label 20 high gives 30. Fractions of the bounding
// height are cut off.
int rowHeight(const QGraphicsItem& label)
{
    return static_cast<int>(label.boundingRect().height()) + ROW_GAP;
}
} // namespace

ExporterMappingDlg::ExporterMappingDlg(ORVANE::ProjectSettings* settings, QWidget* parent)
    : QDialog(parent), m_settings(settings), m_scene(nullptr)
{
    buildForm();
    setAcceptDrops(true);
    gV_Elements->setBackgroundBrush(QBrush(Qt::white, Qt::SolidPattern));
    gV_Elements->installEventFilter(this);

    // Created without a parent, since a scene can embed only a top-level widget; the form's
    // layouts therefore do not place it and layoutExporterColumn does.
    m_deleteButton = new QPushButton();
    m_deleteButton->setObjectName(QStringLiteral("pB_DeleteConnections"));
    m_deleteButton->setText(toTranslatedQString("Delete all Connections"));
    m_scene.addWidget(m_deleteButton);

    // The type key travels as item data and the display name as text, so retranslate can replace
    // the text while the key still identifies the entry.
    for (const String& key : ORVANE::getImporterTypeKeys())
        cB_Importer->addItem(toQString(ORVANE::getImporterDisplayName(key)), toQString(key));
    // With no entries the default key stays empty as well, and showMapping then finds nothing to
    // select on this side.
    if (cB_Importer->count() == 0)
        cB_Importer->setEnabled(false);
    else
        m_defaultImporterKey = toWString(cB_Importer->itemData(0).toString());
    for (const String& key : ORVANE::getExporterTypeKeys())
        cB_Exporter->addItem(toQString(ORVANE::getExporterDisplayName(key)), toQString(key));
    if (cB_Exporter->count() == 0)
        cB_Exporter->setEnabled(false);
    else
        m_defaultExporterKey = toWString(cB_Exporter->itemData(0).toString());

    // Connected after the boxes are filled: the first addItem makes its entry current and would
    // otherwise start the slot in the middle of construction.
    connect(cB_Importer, &QComboBox::currentIndexChanged, this,
            [this](int index) { cB_Importer_currentIndexChanged(cB_Importer->itemText(index)); });
    connect(cB_Exporter, &QComboBox::currentIndexChanged, this,
            [this](int index) { cB_Exporter_currentIndexChanged(cB_Exporter->itemText(index)); });
    connect(pB_Load, &QPushButton::released, this, &ExporterMappingDlg::pB_Load_released);
    connect(pB_Save, &QPushButton::released, this, &ExporterMappingDlg::pB_Save_released);
    connect(pB_Cancel, &QPushButton::released, this, &ExporterMappingDlg::pB_Cancel_released);
    connect(m_deleteButton, &QPushButton::released, this, &ExporterMappingDlg::removeConnections);
}

ExporterMappingDlg::~ExporterMappingDlg()
{
    // The labels point into the importer's storage and the exporter: they go first.
    removeAllLabels();
}

// Creates the widgets and their layout but sets just the two fixed captions; the remaining texts
// come from retranslate. The widgets belong to the dialog through their parent.
void ExporterMappingDlg::buildForm()
{
    setObjectName(QStringLiteral("ExporterMappingDlgClass"));
    resize(445, 499);
    auto* outer = new QGridLayout(this);
    outer->setSpacing(6);
    auto* grid = new QGridLayout();
    outer->addLayout(grid, 0, 0);

    const auto makeLabel = [this](const char* name)
    {
        auto* label = new QLabel(this);
        label->setObjectName(QString::fromLatin1(name));
        return label;
    };
    const auto makeButton = [this](const char* name)
    {
        auto* button = new QPushButton(this);
        button->setObjectName(QString::fromLatin1(name));
        return button;
    };
    lB_Importer = makeLabel("lB_Importer");
    lB_Importer->setText(QStringLiteral("Importer"));
    grid->addWidget(lB_Importer, 0, 0);
    lB_Exporter = makeLabel("lB_Exporter");
    lB_Exporter->setText(QStringLiteral("Exporter"));
    grid->addWidget(lB_Exporter, 0, 1);
    cB_Importer = new QComboBox(this);
    cB_Importer->setObjectName(QStringLiteral("cB_Importer"));
    grid->addWidget(cB_Importer, 1, 0);
    cB_Exporter = new QComboBox(this);
    cB_Exporter->setObjectName(QStringLiteral("cB_Exporter"));
    grid->addWidget(cB_Exporter, 1, 1);
    grid->addItem(new QSpacerItem(20, 10, QSizePolicy::Minimum, QSizePolicy::Fixed), 2, 0);
    lB_avImporter = makeLabel("lB_avImporter");
    grid->addWidget(lB_avImporter, 3, 0);
    auto* loadRow = new QHBoxLayout();
    lB_avExporter = makeLabel("lB_avExporter");
    loadRow->addWidget(lB_avExporter);
    loadRow->addItem(new QSpacerItem(20, 10, QSizePolicy::Expanding, QSizePolicy::Minimum));
    pB_Load = makeButton("pB_Load");
    loadRow->addWidget(pB_Load);
    grid->addLayout(loadRow, 3, 1);
    gV_Elements = new QGraphicsView(this);
    gV_Elements->setObjectName(QStringLiteral("gV_Elements"));
    gV_Elements->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Top alignment keeps a scene that is shorter than the view at the upper edge instead of
    // centring it vertically.
    gV_Elements->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    gV_Elements->setViewportUpdateMode(QGraphicsView::BoundingRectViewportUpdate);
    grid->addWidget(gV_Elements, 4, 0, 1, 2);
    cB_SaveInExporter = new QCheckBox(this);
    cB_SaveInExporter->setObjectName(QStringLiteral("cB_SaveInExporter"));
    cB_SaveInExporter->setChecked(false);
    grid->addWidget(cB_SaveInExporter, 5, 0);
    lB_Hint = makeLabel("lB_Hint");
    lB_Hint->setWordWrap(true);
    grid->addWidget(lB_Hint, 5, 1);
    auto* buttons = new QHBoxLayout();
    buttons->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    pB_Save = makeButton("pB_Save");
    buttons->addWidget(pB_Save);
    pB_Cancel = makeButton("pB_Cancel");
    buttons->addWidget(pB_Cancel);
    grid->addLayout(buttons, 6, 0, 1, 2);
}

void ExporterMappingDlg::retranslate()
{
    setWindowTitle(toTranslatedQString("Create Exporter Mapping ..."));
    lB_avImporter->setText(toTranslatedQString("Importer elements"));
    lB_avExporter->setText(toTranslatedQString("Exporter elements"));
    pB_Load->setText(toTranslatedQString("Load Mapping"));
    cB_SaveInExporter->setText(toTranslatedQString("Apply Mapping"));
    lB_Hint->setText(toTranslatedQString("Bold Elements need to be connected."));
    pB_Save->setText(toTranslatedQString("Save"));
    pB_Cancel->setText(toTranslatedQString("Close"));
    m_deleteButton->setText(toTranslatedQString("Delete all Connections"));
    // No layout manages the button inside the scene, so it must be resized to its new text here;
    // layoutExporterColumn uses the resulting width to centre it.
    m_deleteButton->adjustSize();
    // The names are fetched again through the keys in the item data, as the old text says nothing
    // reliable about the entry once the language has changed.
    for (int i = 0; i < cB_Importer->count(); ++i)
        cB_Importer->setItemText(i, toQString(ORVANE::getImporterDisplayName(
                                        toWString(cB_Importer->itemData(i).toString()))));
    for (int i = 0; i < cB_Exporter->count(); ++i)
        cB_Exporter->setItemText(i, toQString(ORVANE::getExporterDisplayName(
                                        toWString(cB_Exporter->itemData(i).toString()))));
}

// Sets up the importer before the exporter, so that the exporter's slot finds both label columns
// when it draws the configured mapping. Lines that the importer's slot drew against an exporter
// from an earlier call are discarded by that second step.
void ExporterMappingDlg::showMapping(String importerKey, String exporterKey)
{
    m_importerColumnWidth = 0;
    m_exporterColumnWidth = 0;
    retranslate();

    // Returns -1 for a key that is not among the entries; that side then keeps its current
    // selection and labels.
    const auto select = [](QComboBox* combo, const String& key) -> int
    {
        for (int i = 0; i < combo->count(); ++i)
            if (toWString(combo->itemData(i).toString()) == key)
                return i;
        return -1;
    };
    // Each side is set up anew, also when its entry was current already.
    const int importerIndex =
        select(cB_Importer, importerKey.empty() ? m_defaultImporterKey : importerKey);
    if (importerIndex >= 0)
    {
        // The slot is called directly below, because setCurrentIndex emits nothing when the index
        // is unchanged. Without the blocker a changed index would run the set-up twice.
        const QSignalBlocker blocker(cB_Importer);
        cB_Importer->setCurrentIndex(importerIndex);
        cB_Importer_currentIndexChanged(cB_Importer->itemText(importerIndex));
    }
    const int exporterIndex =
        select(cB_Exporter, exporterKey.empty() ? m_defaultExporterKey : exporterKey);
    if (exporterIndex >= 0)
    {
        const QSignalBlocker blocker(cB_Exporter);
        cB_Exporter->setCurrentIndex(exporterIndex);
        cB_Exporter_currentIndexChanged(cB_Exporter->itemText(exporterIndex));
    }
    gV_Elements->setScene(&m_scene);
}

void ExporterMappingDlg::cB_Importer_currentIndexChanged(const QString& text)
{
    // The labels hold validators of the data storage, so they are deleted before the storage and
    // the importer are released.
    removeImporterLabels();
    m_importer.reset();
    m_dataStorage.reset();
    // The slot receives a display name and finds the key through the entry's position. An unknown
    // text leaves this side empty, with its labels and objects already gone.
    const int index = cB_Importer->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index < 0)
        return;
    const String key = toWString(cB_Importer->itemData(index).toString());
    m_importer.reset(ORVANE::createImporter(key));
    if (!m_importer)
        return;
    // Without a stored group the importer keeps the settings it was created with.
    if (UTILITIES::Settings* group = m_settings->getSettingsGroup(ProjectSettings::IMPORT_SETTINGS,
                                                                  m_importer->getTypeKey()))
        m_importer->setSettings(*group);
    m_dataStorage = std::make_unique<ORVANE::DataStorage>();
    // An importer without a usable definition shows no columns.
    m_importer->initDataStorage(*m_dataStorage);
    showImporterElements();
    // loadConfiguredMapping dereferences m_exporter, which does not exist yet while showMapping
    // sets up the importer for the first time.
    if (m_exporter)
        loadConfiguredMapping();
}

void ExporterMappingDlg::cB_Exporter_currentIndexChanged(const QString& text)
{
    // Same order as on the importer side: the labels hold validators of the exporter that is
    // released next.
    removeExporterLabels();
    m_exporter.reset();
    const int index = cB_Exporter->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index < 0)
        return;
    const String key = toWString(cB_Exporter->itemData(index).toString());
    m_exporter.reset(ORVANE::createExporter(key));
    if (!m_exporter)
        return;
    if (UTILITIES::Settings* group = m_settings->getSettingsGroup(ProjectSettings::EXPORT_SETTINGS,
                                                                  m_exporter->getTypeKey()))
        m_exporter->setSettings(*group);
    showExporterElements();
    // Needs no importer check: without importer labels createConnections finds no partner and
    // draws nothing.
    loadConfiguredMapping();
}

// Requires m_exporter. Both callers have already removed the old lines, so a missing or unreadable
// file leaves the dialog without connections. Entries that do not fit are ignored silently here,
// whereas pB_Load_released reports them.
void ExporterMappingDlg::loadConfiguredMapping()
{
    ORVANE::ExporterMapping mapping;
    const String file = m_exporter->getSettings().getValue(ORVANE::Exporter::MAPPING_FILE);
    if (!file.empty() && ORVANE::Exporter::loadMapping(UTILITIES::FileName(file), mapping))
        createConnections(mapping);
}

// Raises the scene height to fit a column but does not lower it, so the longer of the two columns
// decides. Five labels with rows of 30 need 5 * 30 + 40 = 190; a scene already 250 high stays at
// 250.
void ExporterMappingDlg::growSceneHeight(std::size_t labels, int rowHeight)
{
    // The rows start 40 pixels down: the scene covers that offset too, so that the last row
    // can be scrolled into view.
    const qreal rows = static_cast<qreal>(labels) * rowHeight + TOP_OFFSET;
    const QRectF current = m_scene.sceneRect();
    m_scene.setSceneRect(0, 0, current.width(), std::max(rows, current.height()));
}

void ExporterMappingDlg::showImporterElements()
{
    removeImporterLabels();
    if (!m_dataStorage)
        return;
    const UTILITIES::StringList& names = m_dataStorage->getColumnNames();
    const ORVANE::ValidatorList& validators = m_dataStorage->getColumnValidators();
    // One size for the whole column, taken from its longest name, gives the labels equal width.
    const QSize size = measure(QFont(), names);
    m_importerColumnWidth = size.width() + 12;
    int height = 0;
    for (std::size_t i = 0; i < names.size(); ++i)
    {
        // The validator list may be shorter than the name list; the surplus labels get a null
        // validator.
        auto* label = new ImporterMappingLabel(
            names[i], size, i < validators.size() ? validators[i].get() : nullptr);
        height = rowHeight(*label);
        m_scene.addItem(label);
        // With rows of 30, the label at index 2 lands at y = 2 * 30 + 40 = 100.
        label->setPos(COLUMN_MARGIN, static_cast<qreal>(i) * height + TOP_OFFSET);
        m_importerLabels.push_back(label);
    }
    // This width is provisional: layoutExporterColumn below widens the scene to the right edge of
    // the exporter column. The height is passed through unchanged for growSceneHeight to raise.
    m_scene.setSceneRect(0, 0, m_importerColumnWidth, m_scene.sceneRect().height());
    growSceneHeight(names.size(), height);
    layoutExporterColumn();
}

void ExporterMappingDlg::showExporterElements()
{
    removeExporterLabels();
    if (!m_exporter)
        return;
    const UTILITIES::StringList& names = m_exporter->getExportElements();
    const ORVANE::ValidatorList& validators = m_exporter->getElementValidators();
    const std::vector<bool>& several = m_exporter->getElementSeveralColumnsFlags();
    // Measured in bold because ExporterMappingLabel shows required elements in bold; a size taken
    // from the normal font could be too narrow for them.
    QFont bold;
    bold.setBold(true);
    const QSize size = measure(bold, names);
    m_exporterColumnWidth = size.width() + 12;
    const int x = exporterColumnX();
    int height = 0;
    for (std::size_t i = 0; i < names.size(); ++i)
    {
        // Missing entries in the shorter lists mean no validator and a single permitted column.
        auto* label = new ExporterMappingLabel(
            names[i], size, i < validators.size() ? validators[i].get() : nullptr,
            i < several.size() && several[i], this);
        height = rowHeight(*label);
        m_scene.addItem(label);
        label->setPos(x - COLUMN_MARGIN, static_cast<qreal>(i) * height + TOP_OFFSET);
        m_exporterLabels.push_back(label);
    }
    m_scene.setSceneRect(0, 0, x + m_exporterColumnWidth, m_scene.sceneRect().height());
    growSceneHeight(names.size(), height);
    // Also moves the delete button, whose place depends on the exporter column's width that was
    // just computed.
    layoutExporterColumn();
}

// Reference position that keeps the exporter column near the view's right edge; the labels
// themselves sit COLUMN_MARGIN further left. A viewport of 427 and a column of 112 give 315, so
// the labels start at 285. A viewport of 100 would give -12, which is raised to 30, so the labels
// start at 0.
int ExporterMappingDlg::exporterColumnX() const
{
    return std::max(COLUMN_MARGIN, gV_Elements->viewport()->width() - m_exporterColumnWidth);
}

// The exporter column is tied to the right edge of the view, so a new dialog size moves the
// labels, the button and the lines.
void ExporterMappingDlg::resizeEvent(QResizeEvent*) { layoutExporterColumn(); }

// Recomputes whatever depends on the exporter column's position. It runs after either column is
// built and on resizing, and copes with empty columns.
void ExporterMappingDlg::layoutExporterColumn()
{
    const int x = exporterColumnX();
    for (std::size_t i = 0; i < m_exporterLabels.size(); ++i)
    {
        ExporterMappingLabel* label = m_exporterLabels[i];
        label->setPos(x - COLUMN_MARGIN,
                      (label->boundingRect().height() + ROW_GAP) * static_cast<qreal>(i) +
                          TOP_OFFSET);
    }
    m_scene.setSceneRect(0, 0, x + m_exporterColumnWidth, m_scene.sceneRect().height());
    if (QGraphicsProxyWidget* proxy = m_deleteButton->graphicsProxyWidget())
    {
        // Centre of the gap between the columns. An importer column of 100 ends at 130; with x =
        // 315 the exporter labels begin at 285, so the middle is 207.5. A button 80 wide then goes
        // to 167.5, rounded down to 167 to stay on whole pixels.
        const double middle = ((m_importerColumnWidth + COLUMN_MARGIN) + (x - COLUMN_MARGIN)) / 2.0;
        proxy->setPos(std::floor(middle - m_deleteButton->width() / 2.0), 0);
    }
    // Must follow the moves above, since the lines are drawn between the labels' positions.
    for (MappingConnection* connection : m_connections)
        connection->updateLine();
}

// An element without a connection accepts a column straight away. A further column is accepted if
// the element takes several and does not have this one yet. The rule looks at the element alone,
// so one column may feed several elements. A null label on either side is ignored.
void ExporterMappingDlg::connectLabels(ImporterMappingLabel* importerLabel,
                                       ExporterMappingLabel* exporterLabel, bool showMessages)
{
    if (!importerLabel || !exporterLabel)
        return;
    const QString imp = importerLabel->getText();
    const QString exp = exporterLabel->getText();
    // The range holds the columns already assigned to this element; an empty range means it is
    // still free.
    const auto [first, last] = m_mapping.equal_range(exp);
    if (first == last)
    {
        addConnection(importerLabel, exporterLabel);
        return;
    }
    QString refusal;
    if (exporterLabel->acceptsSeveralColumns())
    {
        // With E already fed by A, a drop of B is added, while a second drop of A is refused.
        if (std::none_of(first, last, [&](const auto& entry) { return entry.second == imp; }))
        {
            addConnection(importerLabel, exporterLabel);
            return;
        }
        refusal = QStringLiteral("Die Zuordnung '") + imp + QStringLiteral("' -> '") + exp +
                  QStringLiteral("'\nexistiert bereits!");
    }
    else
        refusal = QStringLiteral("Für das Element '") + exp +
                  QStringLiteral("' kann nur eine\nZuordnung angegeben werden!");
    // createConnections passes false and recognises a refusal by the unchanged number of
    // connections.
    if (showMessages)
        QMessageBox::warning(this, QStringLiteral("Fehlerhafte Zuordnung ..."), refusal,
                             QMessageBox::Ok);
}

// Adds one entry to m_mapping and one line to m_connections; both must change together, because
// saving reads the first and drawing and deleting use the second. The rules are not checked here,
// so calls belong in connectLabels.
void ExporterMappingDlg::addConnection(ImporterMappingLabel* importerLabel,
                                       ExporterMappingLabel* exporterLabel)
{
    m_mapping.emplace(exporterLabel->getText(), importerLabel->getText());
    auto* connection = new MappingConnection(importerLabel, exporterLabel);
    m_scene.addItem(connection);
    m_connections.push_back(connection);
}

// Expects a connection that is listed in m_connections, with both labels still alive, as their
// texts identify the entry to erase.
void ExporterMappingDlg::removeConnection(MappingConnection* connection)
{
    const QString exp = connection->getExporterLabel()->getText();
    const QString imp = connection->getImporterLabel()->getText();
    // An element may have several entries, so the column decides which one goes: with E fed by A
    // and B, removing the line from B leaves E with A.
    auto [first, last] = m_mapping.equal_range(exp);
    if (std::distance(first, last) == 1)
        m_mapping.erase(first);
    else
        for (auto entry = first; entry != last; ++entry)
            if (entry->second == imp)
            {
                m_mapping.erase(entry);
                // The erased iterator must not be advanced, so the loop has to end here.
                break;
            }
    // Taking the item out of the scene hands its ownership back, which makes the delete below this
    // method's job.
    m_scene.removeItem(connection);
    m_connections.erase(std::find(m_connections.begin(), m_connections.end(), connection));
    delete connection;
}

void ExporterMappingDlg::removeConnections()
{
    for (MappingConnection* connection : m_connections)
    {
        m_scene.removeItem(connection);
        delete connection;
    }
    // The vector holds deleted pointers after the loop, so it is emptied at once, together with
    // the entries that belonged to the lines.
    m_connections.clear();
    m_mapping.clear();
}

void ExporterMappingDlg::removeImporterLabels()
{
    // A line refers to a label on both sides, so the lines go before the labels. Replacing one
    // column therefore also discards connections drawn by hand.
    removeConnections();
    for (ImporterMappingLabel* label : m_importerLabels)
    {
        m_scene.removeItem(label);
        delete label;
    }
    m_importerLabels.clear();
}

void ExporterMappingDlg::removeExporterLabels()
{
    // The lines also end at these labels, so they are removed first here too.
    removeConnections();
    for (ExporterMappingLabel* label : m_exporterLabels)
    {
        m_scene.removeItem(label);
        delete label;
    }
    m_exporterLabels.clear();
}

void ExporterMappingDlg::removeAllLabels()
{
    removeImporterLabels();
    removeExporterLabels();
}

// Matches names exactly against the labels on display. An entry is returned as dropped when a
// label is missing or connectLabels refuses it, for example a second column for an element that
// takes one.
QStringList ExporterMappingDlg::createConnections(const std::multimap<String, String>& mapping)
{
    removeConnections();
    QStringList dropped;
    for (const auto& [element, column] : mapping)
    {
        const QString exp = toQString(element);
        const QString imp = toQString(column);
        const auto importer = std::find_if(m_importerLabels.begin(), m_importerLabels.end(),
                                           [&](const ImporterMappingLabel* label)
                                           { return label->getText() == imp; });
        const auto exporter = std::find_if(m_exporterLabels.begin(), m_exporterLabels.end(),
                                           [&](const ExporterMappingLabel* label)
                                           { return label->getText() == exp; });
        // connectLabels returns nothing, so the count before and after shows whether a line was
        // added.
        const std::size_t before = m_connections.size();
        if (importer != m_importerLabels.end() && exporter != m_exporterLabels.end())
            connectLabels(*importer, *exporter, false);
        if (m_connections.size() == before)
            dropped.push_back(QStringLiteral("'") + imp + QStringLiteral("' -> '") + exp +
                              QStringLiteral("'"));
    }
    return dropped;
}

void ExporterMappingDlg::pB_Load_released()
{
    if (!m_exporter)
        return;
    UTILITIES::Settings& settings = m_exporter->getSettings();
    const QString file = getFileDialogProvider().openFileName(
        QString(), toQString(settings.getValue(ORVANE::Exporter::MAPPING_FILE)),
        toTranslatedQString(settings.getValue(UTILITIES::Settings::FILE_FILTER_LOAD_DATA)));
    // Cancelling the file choice leaves the present connections as they are.
    if (file.isEmpty())
        return;
    ORVANE::ExporterMapping mapping;
    String error;
    // The file is read completely before createConnections clears the scene, so a failed load does
    // not cost the user the current lines.
    if (!ORVANE::Exporter::loadMapping(UTILITIES::FileName(toWString(file)), mapping, &error))
    {
        QMessageBox::critical(this, QStringLiteral("Fehler"), toQString(error), QMessageBox::Ok);
        return;
    }
    const QStringList dropped = createConnections(mapping);
    // Saving over the file would lose these assignments: the user learns of them first.
    if (!dropped.isEmpty())
        QMessageBox::warning(
            this, toTranslatedQString("Warning"),
            toQString((UTILITIES::Format(UTILITIES::translate(
                           "These assignments of {1} do not fit the chosen importer and exporter "
                           "and were not loaded; saving the mapping leaves them out:")) %
                       toWString(file))
                          .str()) +
                QStringLiteral("\n") + dropped.join(QStringLiteral("\n")),
            QMessageBox::Ok);
}

// Writes the mapping to a temporary file, lets the exporter read that file as its check, and then
// moves it over the target. Leaving at an earlier step does not touch the target.
void ExporterMappingDlg::pB_Save_released()
{
    if (m_mapping.empty() || !m_exporter)
    {
        QMessageBox::information(
            this, QStringLiteral("Keine Zuordnungen erstellt!"),
            QStringLiteral("Zum Erstellen von Zurordnungen die Elemente des Importers\nper "
                           "Drag&Drop mit Elementen des Exporters verbinden!"),
            QMessageBox::Ok);
        return;
    }
    UTILITIES::Settings& settings = m_exporter->getSettings();
    const QString target = getFileDialogProvider().saveFileName(
        QString(), toQString(settings.getValue(ORVANE::Exporter::MAPPING_FILE)),
        toQString(settings.getValue(UTILITIES::Settings::FILE_FILTER_LOAD_DATA)));
    if (target.isEmpty())
        return;
    const QFileInfo targetInfo(target);
    const QString suffix = targetInfo.suffix();
    // The temporary file lies beside the target, so the later rename stays within one directory.
    // "map.v2.txt" becomes "map.v2_tmp.txt", and "map" without a suffix becomes "map_tmp".
    const QString temporary =
        targetInfo.dir().filePath(targetInfo.completeBaseName() + QStringLiteral("_tmp") +
                                  (suffix.isEmpty() ? QString() : QStringLiteral(".") + suffix));
    const String temporaryPath = toWString(temporary);

    ORVANE::ExporterMapping mapping;
    for (const auto& [element, column] : m_mapping)
        mapping.emplace(toWString(element), toWString(column));
    // Shared by the failed write and the failed rename; it removes the temporary file before the
    // message box opens.
    const auto writeFailed = [&]
    {
        UTILITIES::removeFile(temporaryPath);
        QMessageBox::critical(this, QStringLiteral("Fehler"),
                              QStringLiteral("Schreiben der Mappingdatei fehlgeschlagen!"),
                              QMessageBox::Ok);
    };
    if (!ORVANE::Exporter::saveMapping(UTILITIES::FileName(temporaryPath), mapping))
    {
        writeFailed();
        return;
    }
    // The check runs on the written file, not on m_mapping, so it covers what a later export would
    // read. On failure checkMessage fetches the reason from this same exporter.
    if (!m_exporter->readMappingFile(temporaryPath))
    {
        const QMessageBox::StandardButton answer = QMessageBox::warning(
            this, QStringLiteral("Warnung"),
            QStringLiteral("Die erstellten Zuordnungen erfüllen nicht die Anforderungen des "
                           "Exporters!\n\nFehler: ") +
                checkMessage(*m_exporter) + QStringLiteral("\n\nDatei trotzdem abspeichern? "),
            QMessageBox::Yes | QMessageBox::No);
        // Anything but Yes counts as a refusal: the temporary file goes and the previous mapping
        // remains.
        if (answer != QMessageBox::Yes)
        {
            UTILITIES::removeFile(temporaryPath);
            return;
        }
    }
    // One rename replaces the target: until it succeeds the previous mapping stays whole.
    if (!UTILITIES::renameFile(temporaryPath, toWString(target), true))
    {
        writeFailed();
        return;
    }
    // Done after the rename, so the settings are not pointed at a file whose saving failed. The
    // absolute path keeps the entry independent of the working directory.
    if (cB_SaveInExporter->isChecked())
        m_settings->setValue(ProjectSettings::EXPORT_SETTINGS, m_exporter->getTypeKey(),
                             ORVANE::Exporter::MAPPING_FILE,
                             toWString(targetInfo.absoluteFilePath()), true);
}

// Closes the dialog with result 0 and empties the scene. The importer and exporter objects stay
// until showMapping sets up both sides again.
void ExporterMappingDlg::pB_Cancel_released()
{
    removeAllLabels();
    done(0);
}

bool ExporterMappingDlg::eventFilter(QObject* object, QEvent* event)
{
    if (object != gV_Elements)
        return QDialog::eventFilter(object, event);
    // Qt offers a press to the viewport and its scene items first; it reaches the view itself when
    // none of them accepted it. Such a press on empty ground clears the marks.
    if (event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
    {
        for (MappingConnection* connection : m_connections)
            connection->setMarked(false);
        return true;
    }
    if (event->type() == QEvent::KeyRelease)
    {
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete)
            for (std::size_t i = m_connections.size(); i-- > 0;)
                if (m_connections[i]->isMarked())
                    removeConnection(m_connections[i]);
        // Key releases end here whatever the key, so the view does not handle them.
        return true;
    }
    return false;
}

// Accepts a drag directly above or below the view, within its width, so that dragMoveEvent
// receives the moves and can scroll. Position and geometry are both in dialog coordinates.
// Elsewhere the base class decides.
void ExporterMappingDlg::dragEnterEvent(QDragEnterEvent* event)
{
    m_dragScrolling = false;
    const QPoint point = event->position().toPoint();
    const QRect view = gV_Elements->geometry();
    if (point.x() > view.left() && point.x() < view.right() &&
        (point.y() < view.top() || point.y() > view.bottom()))
    {
        m_dragScrolling = true;
        event->accept();
        return;
    }
    QDialog::dragEnterEvent(event);
}

void ExporterMappingDlg::dragMoveEvent(QDragMoveEvent* event)
{
    if (!m_dragScrolling)
        return;
    const QPoint point = event->position().toPoint();
    const QRect view = gV_Elements->geometry();
    const bool up = point.y() <= view.top();
    // Signed distance from the nearer edge, negative above the view. With the top at 90 and the
    // pointer at 70 it is -20.
    const int distance = up ? point.y() - view.top() : point.y() - view.bottom();
    const int half = distance / 2;
    // Moves in one direction add up, and a greater distance scrolls faster: two moves at distance
    // -20 add -10 each. A change of direction starts over, so a following move 30 below the view
    // sets the offset to 15.
    if (up == m_lastDragDirectionUp)
        m_dragScrollOffset += half;
    else
    {
        m_lastDragDirectionUp = up;
        m_dragScrollOffset = half;
    }
    // The offset counts from the middle of the scene, not from the present scroll position.
    gV_Elements->centerOn(m_scene.sceneRect().center() + QPointF(0, m_dragScrollOffset));
}
} // namespace GUI
