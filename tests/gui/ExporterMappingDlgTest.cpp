/*
 * Drives the dialog that joins importer columns to exporter elements by lines, saves the result as
 * a mapping file and can enter that file in the exporter's settings. Each test begins with the
 * dialog shown for the CSV importer and one exporter. Drops are sent to the scene as synthetic
 * events, clicks go through the view, file choices come from answers queued beforehand, and a
 * BoxWatcher catches message boxes while it is in scope. What the dialog holds is compared as
 * element and column pairs, the form in which mapping files are read back too.
 */
#include "gui/ExporterMappingDlg.h"

#include "ToolDialogTestSupport.h"
#include "core/CompatibleExporters.h"
#include "gui/ExporterMappingLabel.h"
#include "gui/ImporterMappingLabel.h"
#include "gui/MappingConnection.h"
#include "gui/MappingMimeData.h"
#include "main/ProcessResult.h"
#include "support/MappingFileText.h"
#include "utilities/Validator.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGraphicsProxyWidget>
#include <QGraphicsSceneDragDropEvent>
#include <QGraphicsView>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyleOptionGraphicsItem>
#include <QTest>

#include <cstdlib>
#include <map>

using namespace TESTING;
using GUI::ExporterMappingLabel;
using GUI::ImporterMappingLabel;

namespace
{
const std::string SAMPLES = ORVANE_SAMPLES_DIR;
const char* const APOLLO = "ERDAS Apollo Image Manager";

using Pairs = std::multimap<std::string, std::string>;

// Keyed by element, because one element such as KEYWORD can have several columns. Equality of
// multimaps also compares the order of the values under one key, so the columns of an element must
// come back in the same order.
Pairs pairsOf(const ORVANE::ExporterMapping& mapping)
{
    Pairs pairs;
    for (const auto& [element, column] : mapping)
        pairs.emplace(UTILITIES::wideToNarrow(element), UTILITIES::wideToNarrow(column));
    return pairs;
}

// Reads through the exporter's own loader, so a saved file counts as right only if the exporter
// can load it. On failure the loader's message is reported and the pairs read so far are returned.
Pairs readPairs(const std::string& path)
{
    ORVANE::ExporterMapping mapping;
    UTILITIES::String error;
    EXPECT_TRUE(ORVANE::Exporter::loadMapping(UTILITIES::FileName(wide(path)), mapping, &error))
        << UTILITIES::wideToNarrow(error);
    return pairsOf(mapping);
}

std::string mappingXml(const Pairs& pairs) { return mappingFileText({pairs.begin(), pairs.end()}); }

class ExporterMappingDlgTest : public MainWindowFixture
{
protected:
    void SetUp() override
    {
        // The format file has to be in the settings first, so that the CSV importer is configured
        // when showMapping() makes its labels.
        setImportValue("CSV", "dataStorageFormatFile", SAMPLES + "/images-format.xml");
        dialog = std::make_unique<GUI::ExporterMappingDlg>(settings.get());
        dialog->resize(760, 900);
        dialog->show();
        dialog->showMapping(UTXT("CSV"), wide(APOLLO));
        // Lets the pending show and resize events take effect, so that later clicks find the
        // labels at their final places.
        QCoreApplication::processEvents();
    }

    // A missing widget is reported by name and null is returned; ASSERT_NE is not possible here,
    // because it needs a function returning void.
    template <typename T> T* widget(const char* name)
    {
        T* found = dialog->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QGraphicsView* view() { return widget<QGraphicsView>("gV_Elements"); }

    ImporterMappingLabel* column(const char* name)
    {
        for (ImporterMappingLabel* label : dialog->getImporterLabels())
            if (label->getText() == QString::fromUtf8(name))
                return label;
        ADD_FAILURE() << "no importer label " << name;
        return nullptr;
    }
    ExporterMappingLabel* element(const char* name)
    {
        for (ExporterMappingLabel* label : dialog->getExporterLabels())
            if (label->getText() == QString::fromUtf8(name))
                return label;
        ADD_FAILURE() << "no exporter label " << name;
        return nullptr;
    }

    // What a drag ending on the exporter label delivers: enter, then drop. True when the label
    // took the drag at its entry.
    bool drop(QMimeData& data, ExporterMappingLabel* target)
    {
        QGraphicsSceneDragDropEvent enter(QEvent::GraphicsSceneDragEnter);
        enter.setMimeData(&data);
        enter.setProposedAction(Qt::MoveAction);
        // Events start out accepted, so the flag is cleared first; otherwise the return value
        // would say true for a label that ignored the event.
        enter.setAccepted(false);
        dialog->getScene().sendEvent(target, &enter);
        QGraphicsSceneDragDropEvent dropped(QEvent::GraphicsSceneDrop);
        dropped.setMimeData(&data);
        // Sent even when the entry was refused, which a real drag would not do, so the label's
        // drop handling is tested for foreign data too.
        dialog->getScene().sendEvent(target, &dropped);
        return enter.isAccepted();
    }
    bool drop(const char* from, const char* to)
    {
        // Builds what a dragged column carries: the entry named FORMAT with no bytes, the column's
        // name and a pointer to its label. It can live on the stack, because sendEvent() returns
        // only when the label has handled the event.
        GUI::MappingMimeData data;
        data.setData(QString::fromLatin1(GUI::MappingMimeData::FORMAT), QByteArray());
        data.setText(QString::fromUtf8(from));
        data.setLabel(column(from));
        return drop(data, element(to));
    }
    void dropAll(const Pairs& pairs)
    {
        // The pairs run from element to column and a drop from column to element, so {KEYWORD,
        // PLACE} becomes drop(PLACE, KEYWORD). Drops go in key order.
        for (const auto& [to, from] : pairs)
            drop(from.c_str(), to.c_str());
    }

    Pairs shownPairs()
    {
        Pairs pairs;
        for (const auto& [element, column] : dialog->getMapping())
            pairs.emplace(element.toStdString(), column.toStdString());
        return pairs;
    }

    QPoint viewPoint(const QPointF& scenePoint) { return view()->mapFromScene(scenePoint); }
    void clickLine(GUI::MappingConnection* connection)
    {
        // A quarter along the line: lines to one element meet near its label.
        const QLineF line = connection->line();
        QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, viewPoint(line.pointAt(0.25)));
    }
    std::vector<GUI::MappingConnection*> connectionsTo(const char* name)
    {
        std::vector<GUI::MappingConnection*> found;
        for (GUI::MappingConnection* connection : dialog->getConnections())
            if (connection->getExporterLabel()->getText() == QString::fromUtf8(name))
                found.push_back(connection);
        return found;
    }
    // Saves through the dialog's Save button, choosing the given file.
    void save(const std::string& target)
    {
        // The answer has to be queued first: emitting released() runs the connected slot at once,
        // and the slot asks for the file before the call returns.
        dialogs->answers.push_back({QString::fromStdString(target)});
        widget<QPushButton>("pB_Save")->released();
    }
    std::string mappingSetting()
    {
        return UTILITIES::wideToNarrow(
            settings->getSettingsGroup(ORVANE::ProjectSettings::EXPORT_SETTINGS, wide(APOLLO))
                ->getValue(ORVANE::Exporter::MAPPING_FILE));
    }

    // Uses the settings object of the base class. As a member of the derived class it is destroyed
    // before the base's members.
    std::unique_ptr<GUI::ExporterMappingDlg> dialog;
};
} // namespace

TEST_F(ExporterMappingDlgTest, ShowsBothSidesRequiredElementsBoldAndValidatorsAsToolTips)
{
    EXPECT_EQ(widget<QComboBox>("cB_Importer")->currentData().toString().toStdString(), "CSV");
    EXPECT_EQ(widget<QComboBox>("cB_Exporter")->currentData().toString().toStdString(), APOLLO);
    ASSERT_EQ(dialog->getImporterLabels().size(), 16u);
    ASSERT_EQ(dialog->getExporterLabels().size(), 18u);
    EXPECT_TRUE(element("IMAGE_NAME")->getFont().bold());
    EXPECT_TRUE(element("IMAGE_QUALITY")->getFont().bold());
    EXPECT_FALSE(element("EXTENT_NORTH")->getFont().bold());
    EXPECT_FALSE(column("FILE")->getFont().bold());
    EXPECT_TRUE(element("KEYWORD")->acceptsSeveralColumns());
    EXPECT_FALSE(element("IMAGE_NAME")->acceptsSeveralColumns());

    // Each description line of the validator, each ended by a line break.
    auto validator = UTILITIES::createValidator(UTILITIES::Validator::INTEGER_TYPE, false,
                                                {UTXT("0"), UTXT("100")});
    // Built from a validator with the bounds 0 and 100, so the check follows the validator's
    // wording instead of repeating it. The count of 4 below keeps an empty description from
    // passing unnoticed.
    std::string expected;
    for (const UTILITIES::String& line : validator->getDescription())
        expected += UTILITIES::wideToNarrow(line) + "\n";
    EXPECT_EQ(validator->getDescription().size(), 4u);
    EXPECT_EQ(column("QUALITY")->toolTip().toStdString(), expected);
    EXPECT_EQ(element("IMAGE_QUALITY")->toolTip().toStdString(), expected);

    // Every label lies inside the scene, which the view can scroll through.
    for (const ExporterMappingLabel* label : dialog->getExporterLabels())
        EXPECT_TRUE(dialog->getScene().sceneRect().contains(label->sceneBoundingRect()))
            << label->getText().toStdString();
    // The exporter column stands at the view's right edge; a narrow view puts it at x 0.
    const ExporterMappingLabel* last = dialog->getExporterLabels().back();
    // A margin of 30 stays free on the right: in a viewport 700 wide the labels end at 670.
    EXPECT_EQ(static_cast<int>(last->sceneBoundingRect().right()),
              view()->viewport()->width() - 30);
    view()->setFixedWidth(150);
    dialog->resize(dialog->width() + 1, dialog->height());
    QCoreApplication::processEvents();
    // Makes sure the view is too narrow for right alignment. With a label 140 wide in a viewport
    // of 148 the position would be 148 - 30 - 140 = -22, and the labels must stop at 0 instead.
    ASSERT_LT(view()->viewport()->width(), static_cast<int>(last->boundingRect().width()) + 30);
    for (const ExporterMappingLabel* label : dialog->getExporterLabels())
        EXPECT_EQ(label->pos().x(), 0.0) << label->getText().toStdString();
}

TEST_F(ExporterMappingDlgTest, DropsFollowTheRulesAndRefusalsLeaveTheSceneAsItWas)
{
    ASSERT_TRUE(drop("PLACE", "KEYWORD"));
    ASSERT_EQ(dialog->getConnections().size(), 1u);
    // The item count reveals leftovers in the scene that the list of connections would not show,
    // such as a line drawn before the refusal.
    const auto itemCount = dialog->getScene().items().size();
    {
        BoxWatcher watcher;
        drop("PLACE", "KEYWORD");
        ASSERT_EQ(watcher.boxes.size(), 1u);
        EXPECT_EQ(watcher.boxes[0].title, "Fehlerhafte Zuordnung ...");
        EXPECT_EQ(watcher.boxes[0].text, "Die Zuordnung 'PLACE' -> 'KEYWORD'\nexistiert bereits!");
    }
    EXPECT_EQ(dialog->getConnections().size(), 1u);
    EXPECT_EQ(dialog->getScene().items().size(), itemCount);

    drop("FILE", "IMAGE_NAME");
    ASSERT_EQ(dialog->getConnections().size(), 2u);
    const auto withFile = dialog->getScene().items().size();
    {
        BoxWatcher watcher;
        drop("NORTH", "IMAGE_NAME");
        ASSERT_EQ(watcher.boxes.size(), 1u);
        EXPECT_EQ(watcher.boxes[0].title, "Fehlerhafte Zuordnung ...");
        EXPECT_EQ(watcher.boxes[0].text,
                  "Für das Element 'IMAGE_NAME' kann nur eine\nZuordnung angegeben werden!");
    }
    EXPECT_EQ(dialog->getScene().items().size(), withFile);
    EXPECT_EQ(shownPairs(), (Pairs{{"IMAGE_NAME", "FILE"}, {"KEYWORD", "PLACE"}}));

    // Text dragged from elsewhere is refused at the entry and connects nothing.
    QMimeData plain;
    // Carries text but lacks the entry named FORMAT and the label pointer that a dragged column
    // brings.
    plain.setText(QStringLiteral("SUBJECT"));
    EXPECT_FALSE(drop(plain, element("KEYWORD")));
    EXPECT_FALSE(element("KEYWORD")->isHighlighted());
    EXPECT_EQ(dialog->getConnections().size(), 2u);

    // A line joins the middle of the importer label's right edge to the exporter label's left.
    const GUI::MappingConnection* line = connectionsTo("IMAGE_NAME").front();
    const QRectF from = column("FILE")->sceneBoundingRect();
    const QRectF to = element("IMAGE_NAME")->sceneBoundingRect();
    // line() is given in the item's own coordinates and the rectangles in those of the scene, so
    // the ends meet the labels only while the connection item stays at position 0, 0.
    EXPECT_EQ(line->line().p1(), QPointF(from.right(), from.center().y()));
    EXPECT_EQ(line->line().p2(), QPointF(to.left(), to.center().y()));
}

TEST_F(ExporterMappingDlgTest, OnlyALeftPressPicksUpAColumn)
{
    ImporterMappingLabel* file = column("FILE");
    const QPoint at = viewPoint(file->sceneBoundingRect().center());
    QTest::mousePress(view()->viewport(), Qt::RightButton, {}, at);
    // An item becomes the scene's mouse grabber by accepting the press; null shows that the label
    // ignored the right button.
    EXPECT_EQ(dialog->getScene().mouseGrabberItem(), nullptr);
    EXPECT_FALSE(file->isHighlighted());
    QTest::mouseRelease(view()->viewport(), Qt::RightButton, {}, at);

    QTest::mousePress(view()->viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(dialog->getScene().mouseGrabberItem(), file);
    EXPECT_TRUE(file->isHighlighted());
    // A move shorter than the drag distance starts nothing; the release ends the highlight.
    QTest::mouseMove(view()->viewport(), at + QPoint(1, 0));
    EXPECT_TRUE(file->isHighlighted());
    QTest::mouseRelease(view()->viewport(), Qt::LeftButton, {}, at + QPoint(1, 0));
    EXPECT_FALSE(file->isHighlighted());
}

TEST_F(ExporterMappingDlgTest, DeleteRemovesMarkedConnectionsAndAClickOnFreeSpaceUnmarks)
{
    drop("PLACE", "KEYWORD");
    drop("SUBJECT", "KEYWORD");
    drop("FILE", "IMAGE_NAME");
    ASSERT_EQ(dialog->getConnections().size(), 3u);
    QCoreApplication::processEvents();

    // Delete without a marked connection changes nothing.
    QTest::keyClick(view(), Qt::Key_Delete);
    EXPECT_EQ(dialog->getConnections().size(), 3u);

    // The clicks use no modifier key, and the second must leave the first line marked: Delete then
    // brings the count from 3 to 1.
    for (GUI::MappingConnection* connection : connectionsTo("KEYWORD"))
    {
        clickLine(connection);
        EXPECT_TRUE(connection->isMarked());
    }
    // Stays valid after the Delete below, because this connection is not marked and so is not
    // removed.
    GUI::MappingConnection* file = connectionsTo("IMAGE_NAME").front();
    EXPECT_FALSE(file->isMarked());
    QTest::keyClick(view(), Qt::Key_Delete);
    EXPECT_EQ(dialog->getConnections().size(), 1u);
    EXPECT_EQ(shownPairs(), (Pairs{{"IMAGE_NAME", "FILE"}}));

    clickLine(file);
    EXPECT_TRUE(file->isMarked());
    const QRectF scene = dialog->getScene().sceneRect();
    QTest::mouseClick(view()->viewport(), Qt::LeftButton, {},
                      viewPoint(QPointF(scene.left() + 5, scene.bottom() - 5)));
    EXPECT_FALSE(file->isMarked());
    QTest::keyClick(view(), Qt::Key_Delete);
    EXPECT_EQ(dialog->getConnections().size(), 1u);

    // The button in the scene removes every connection.
    QPushButton* removeAll = nullptr;
    // The button is embedded through a proxy item. The loop keeps the result of the last proxy it
    // meets, so it relies on the button being the only widget in the scene.
    for (QGraphicsItem* item : dialog->getScene().items())
        if (auto* proxy = qgraphicsitem_cast<QGraphicsProxyWidget*>(item))
            removeAll = qobject_cast<QPushButton*>(proxy->widget());
    ASSERT_NE(removeAll, nullptr);
    EXPECT_EQ(removeAll->text().toStdString(), "Delete all Connections");
    removeAll->released();
    EXPECT_TRUE(dialog->getConnections().empty());
    EXPECT_TRUE(dialog->getMapping().empty());
}

TEST_F(ExporterMappingDlgTest, SaveAsksOnlyWhenTheExporterRefusesAndReplacesTheTargetWhole)
{
    {
        BoxWatcher watcher;
        widget<QPushButton>("pB_Save")->released();
        ASSERT_EQ(watcher.boxes.size(), 1u);
        EXPECT_EQ(watcher.boxes[0].title, "Keine Zuordnungen erstellt!");
    }
    EXPECT_TRUE(dialogs->calls.empty());

    Pairs sample = readPairs(SAMPLES + "/images-mapping.xml");
    Pairs withoutQuality = sample;
    // IMAGE_QUALITY is a required element, so leaving it out is what makes the exporter refuse the
    // mapping.
    withoutQuality.erase("IMAGE_QUALITY");
    dropAll(withoutQuality);
    ASSERT_EQ(shownPairs(), withoutQuality);
    widget<QCheckBox>("cB_SaveInExporter")->setChecked(true);

    // Text that is no mapping at all, so any write to the target before the answer Yes would be
    // noticed.
    folder.write("map.xml", "old mapping");
    const std::string target = folder.native("map.xml");
    const std::string question =
        "Die erstellten Zuordnungen erfüllen nicht die Anforderungen des Exporters!\n\nFehler: "
        "The XML element IMAGE_QUALITY could not be mapped to any data field.\n\nDatei trotzdem "
        "abspeichern? ";
    {
        BoxWatcher watcher({QMessageBox::No});
        save(target);
        ASSERT_EQ(watcher.boxes.size(), 1u);
        EXPECT_EQ(watcher.boxes[0].title, "Warnung");
        EXPECT_EQ(watcher.boxes[0].text, question);
    }
    EXPECT_EQ(folder.read("map.xml"), "old mapping");
    // The mapping is first written beside the target, as map_tmp.xml for map.xml; declining has to
    // remove that file as well as keep the target and the setting.
    EXPECT_FALSE(std::filesystem::exists(folder.native("map_tmp.xml")));
    EXPECT_EQ(mappingSetting(), "");
    ASSERT_EQ(dialogs->calls.back().kind, "save");
    EXPECT_EQ(dialogs->calls.back().filter, "XML Files (*.xml);;All files (*.*)");

    {
        BoxWatcher watcher({QMessageBox::Yes});
        save(target);
        ASSERT_EQ(watcher.boxes.size(), 1u);
        EXPECT_EQ(watcher.boxes[0].text, question);
    }
    EXPECT_EQ(readPairs(target), withoutQuality);
    EXPECT_FALSE(std::filesystem::exists(folder.native("map_tmp.xml")));
    EXPECT_EQ(mappingSetting(), target);

    drop("QUALITY", "IMAGE_QUALITY");
    {
        BoxWatcher watcher;
        save(target);
        // The text after << is evaluated only when the check fails, so front() is not called on an
        // empty list.
        EXPECT_TRUE(watcher.boxes.empty()) << watcher.boxes.front().text;
    }
    EXPECT_EQ(readPairs(target), sample);
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"map.xml", "user"}));
}

TEST_F(ExporterMappingDlgTest, AFailedWriteKeepsTheTargetAndAppliesNothing)
{
    dropAll(readPairs(SAMPLES + "/images-mapping.xml"));
    widget<QCheckBox>("cB_SaveInExporter")->setChecked(true);
    // No folder can be created under a regular file, so writing fails whatever rights the test
    // runs with.
    folder.write("blocker", "a file, not a folder");
    {
        BoxWatcher watcher;
        save(folder.native("blocker/map.xml"));
        ASSERT_EQ(watcher.boxes.size(), 1u);
        EXPECT_EQ(watcher.boxes[0].title, "Fehler");
        EXPECT_EQ(watcher.boxes[0].text, "Schreiben der Mappingdatei fehlgeschlagen!");
    }
    EXPECT_EQ(mappingSetting(), "");
    EXPECT_EQ(folder.read("blocker"), "a file, not a folder");

    // The target is a folder: the checked file is written but cannot replace it.
    std::filesystem::create_directories(folder.native("taken.xml/inside"));
    {
        BoxWatcher watcher;
        save(folder.native("taken.xml"));
        ASSERT_EQ(watcher.boxes.size(), 1u);
        EXPECT_EQ(watcher.boxes[0].text, "Schreiben der Mappingdatei fehlgeschlagen!");
    }
    // The folder inside makes the target non-empty, so it cannot be removed as an empty folder
    // could; it must survive while the temporary file goes.
    EXPECT_TRUE(std::filesystem::is_directory(folder.native("taken.xml/inside")));
    EXPECT_FALSE(std::filesystem::exists(folder.native("taken_tmp.xml")));
    EXPECT_EQ(mappingSetting(), "");
}

TEST_F(ExporterMappingDlgTest, AnAppliedMappingDrivesTheSampleJobFromTheSettingsAlone)
{
    const Pairs sample = readPairs(SAMPLES + "/images-mapping.xml");
    dropAll(sample);
    widget<QCheckBox>("cB_SaveInExporter")->setChecked(true);
    const std::string target = folder.native("my mapping.xml");
    {
        BoxWatcher watcher;
        save(target);
        EXPECT_TRUE(watcher.boxes.empty());
    }
    EXPECT_EQ(readPairs(target), sample);
    EXPECT_EQ(mappingSetting(), target);

    std::unique_ptr<ORVANE::Importer> csv(ORVANE::createImporter(UTXT("CSV")));
    csv->setSettings(
        *settings->getSettingsGroup(ORVANE::ProjectSettings::IMPORT_SETTINGS, UTXT("CSV")));
    const UTILITIES::StringList compatible = ORVANE::getCompatibleExporters(*settings, csv.get());
    EXPECT_NE(std::find(compatible.begin(), compatible.end(), wide(APOLLO)), compatible.end());

    // The job below runs in a process of its own and gets no mapping file on its command line, so
    // it can learn the path only from the settings saved here.
    ASSERT_TRUE(settings->save()) << UTILITIES::wideToNarrow(settings->getErrorMessage());
    std::filesystem::create_directories(folder.native("images"));
    // The job's documents end up beside the images, so it works on copies and the samples stay as
    // they are.
    for (const auto& entry : std::filesystem::directory_iterator(SAMPLES + "/images"))
        std::filesystem::copy_file(entry.path(),
                                   folder.native("images/" + entry.path().filename().string()));
    const ProcessResult result = TESTING::runProgram(
        ORVANE_EXECUTABLE,
        {"--importer=CSV", "-dataStorageFormatFile=" + SAMPLES + "/images-format.xml",
         "-sourceFile=" + SAMPLES + "/images.csv", std::string("--exporter=") + APOLLO},
        folder.native());
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    std::vector<std::string> documents;
    for (const auto& entry : std::filesystem::directory_iterator(folder.native("images")))
        if (entry.path().extension() == ".xml")
            documents.push_back(entry.path().filename().string());
    EXPECT_EQ(documents.size(), 3u) << result.out;
}

TEST_F(ExporterMappingDlgTest, LoadingNamesTheAssignmentsItCannotShow)
{
    // This connection is also in the file. Loading replaces what the scene shows, so the pair
    // appears once afterwards and causes no message about a duplicate.
    drop("FILE", "IMAGE_NAME");
    // GONE is no column of the importer. It stands before PLACE under the same element, so the
    // test also shows that loading goes on after a pair it cannot show.
    Pairs pairs{{"IMAGE_NAME", "FILE"}, {"KEYWORD", "GONE"}, {"KEYWORD", "PLACE"}};
    folder.write("gone.xml", mappingXml(pairs));
    {
        BoxWatcher watcher;
        dialogs->answers.push_back({QString::fromStdString(folder.native("gone.xml"))});
        widget<QPushButton>("pB_Load")->released();
        ASSERT_EQ(watcher.boxes.size(), 1u);
        EXPECT_EQ(watcher.boxes[0].title, "Warning");
        EXPECT_NE(watcher.boxes[0].text.find("\n'GONE' -> 'KEYWORD'"), std::string::npos)
            << watcher.boxes[0].text;
        EXPECT_NE(watcher.boxes[0].text.find(folder.native("gone.xml")), std::string::npos);
    }
    EXPECT_EQ(shownPairs(), (Pairs{{"IMAGE_NAME", "FILE"}, {"KEYWORD", "PLACE"}}));

    // Well-formed XML without a mapping is refused as a whole, and the connections loaded before
    // stay.
    folder.write("nomap.xml", "<?xml version=\"1.0\"?>\n<Something/>\n");
    {
        BoxWatcher watcher;
        dialogs->answers.push_back({QString::fromStdString(folder.native("nomap.xml"))});
        widget<QPushButton>("pB_Load")->released();
        ASSERT_EQ(watcher.boxes.size(), 1u);
        EXPECT_EQ(watcher.boxes[0].title, "Fehler");
        // rfind() from position 0 returns 0 only if the text starts with this; the error details
        // that follow are left open.
        EXPECT_EQ(watcher.boxes[0].text.rfind("File " + folder.native("nomap.xml") +
                                                  " is not a valid exporter mapping file. Error ",
                                              0),
                  0u)
            << watcher.boxes[0].text;
    }
    EXPECT_EQ(shownPairs(), (Pairs{{"IMAGE_NAME", "FILE"}, {"KEYWORD", "PLACE"}}));
    ASSERT_EQ(dialogs->calls.size(), 2u);
    EXPECT_EQ(dialogs->calls[0].kind, "file");
}

TEST_F(ExporterMappingDlgTest, ChoosingAnotherSideShowsTheConfiguredMappingSilently)
{
    folder.write("configured.xml", mappingXml({{"IMAGE_NAME", "FILE"}, {"KEYWORD", "GONE"}}));
    setExportValue(APOLLO, "exporterMappingFile", folder.native("configured.xml"));
    drop("PLACE", "KEYWORD");
    BoxWatcher watcher;
    // GONE cannot be shown here either, but unlike a load through the button this stays silent.
    // The IMAGE_NAME line appears only if the first importer in the list has a FILE column.
    dialog->showMapping(UTILITIES::String(), wide(APOLLO));
    EXPECT_EQ(shownPairs(), (Pairs{{"IMAGE_NAME", "FILE"}}));
    EXPECT_TRUE(watcher.boxes.empty());
    // Without a key the first importer of the choice is shown.
    EXPECT_EQ(widget<QComboBox>("cB_Importer")->currentIndex(), 0);
}

TEST_F(ExporterMappingDlgTest, CloseWritesNothingAndScreenshotShowsConnections)
{
    dropAll(readPairs(SAMPLES + "/images-mapping.xml"));
    QCoreApplication::processEvents();
    for (const char* name : {"lB_Importer", "lB_Exporter", "cB_Importer", "cB_Exporter",
                             "lB_avImporter", "lB_avExporter", "pB_Load", "gV_Elements",
                             "cB_SaveInExporter", "lB_Hint", "pB_Save", "pB_Cancel"})
        EXPECT_NE(dialog->findChild<QWidget*>(QString::fromLatin1(name)), nullptr) << name;
    EXPECT_EQ(dialog->windowTitle().toStdString(), "Create Exporter Mapping ...");
    EXPECT_EQ(widget<QLabel>("lB_avImporter")->text().toStdString(), "Importer elements");
    EXPECT_EQ(widget<QLabel>("lB_avExporter")->text().toStdString(), "Exporter elements");
    EXPECT_TRUE(grabToArtefact(dialog.get(), "exporter-mapping-dialog.png"));

    // A label's text stands in the middle of its box, clear of the frame at top and bottom.
    for (const GUI::MappingLabel* label : {static_cast<GUI::MappingLabel*>(column("FILE")),
                                           static_cast<GUI::MappingLabel*>(element("IMAGE_NAME"))})
    {
        SCOPED_TRACE(label->getText().toStdString());
        const QRect box = label->boundingRect().toAlignedRect();
        // One pixel more each way, because a rectangle outlined by QPainter reaches one pixel
        // beyond its width and height.
        QImage image(box.size() + QSize(1, 1), QImage::Format_RGB32);
        image.fill(Qt::white);
        {
            QPainter painter(&image);
            QStyleOptionGraphicsItem option;
            const_cast<GUI::MappingLabel*>(label)->paint(&painter, &option, nullptr);
        }
        // Rows inside the frame that hold dark text pixels.
        int first = -1, last = -1;
        // Skips the outer 2 rows and 3 columns, where the frame would count as dark. first keeps
        // the earliest dark row and last moves on to the latest.
        for (int y = 2; y < image.height() - 2; ++y)
            for (int x = 3; x < image.width() - 3; ++x)
                if (qGray(image.pixel(x, y)) < 100)
                {
                    first = first < 0 ? y : first;
                    last = y;
                }
        ASSERT_GE(first, 0);
        // For an image 31 high with text in rows 8 to 21, above is 8 and below is 31 - 1 - 21 = 9,
        // a difference of 1.
        const int above = first, below = image.height() - 1 - last;
        EXPECT_GE(below, 3);
        EXPECT_LE(std::abs(above - below), 4) << above << " above, " << below << " below";
    }

    const auto before = folder.entries();
    // Closing hides the dialog and drops its connections although the mapping was never saved;
    // neither the folder nor the setting may change.
    widget<QPushButton>("pB_Cancel")->released();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_TRUE(dialog->getConnections().empty());
    EXPECT_EQ(folder.entries(), before);
    EXPECT_EQ(mappingSetting(), "");
}

TEST_F(ExporterMappingDlgTest, GermanTextsComeFromTheCatalogueAtEachShowing)
{
    UTILITIES::setLanguage(UTXT("Deutsch"));
    // The dialog was already shown in SetUp(), so its texts change only because showMapping()
    // looks them up again.
    dialog->showMapping(UTXT("CSV"), wide(APOLLO));
    EXPECT_EQ(dialog->windowTitle().toStdString(), "Exporter-Zuordnung erstellen ...");
    EXPECT_EQ(widget<QPushButton>("pB_Load")->text().toStdString(), "Zuordnung laden");
    EXPECT_EQ(widget<QCheckBox>("cB_SaveInExporter")->text().toStdString(), "Zuordnung übernehmen");
    EXPECT_EQ(widget<QPushButton>("pB_Cancel")->text().toStdString(), "Schließen");
    // The form's own labels stay as they are.
    EXPECT_EQ(widget<QLabel>("lB_Importer")->text().toStdString(), "Importer");
    EXPECT_EQ(widget<QLabel>("lB_avImporter")->text().toStdString(), "Elemente des Importers");
    EXPECT_EQ(widget<QLabel>("lB_avExporter")->text().toStdString(), "Elemente des Exporters");
}
