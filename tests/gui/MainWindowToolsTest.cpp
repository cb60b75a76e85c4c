/*
 * Checks the main window's three tools entries: each dialog must open at the size stored in the
 * settings and write its new size back on closing. The two format definition dialogs block the
 * triggering call, so openModal() inspects and closes them from a timer. The mapping dialog
 * returns at once and is examined directly, including its second opening. Sizes are stored as
 * "width#height", and the two format dialogs share one key.
 */
#include "ToolDialogTestSupport.h"
#include "gui/CSVDataFormatDlg.h"
#include "gui/ExporterMappingDlg.h"
#include "gui/FixedColDataFormatDlg.h"

#include <QAction>
#include <QComboBox>
#include <QPushButton>

using namespace TESTING;

namespace
{
class MainWindowToolsTest : public MainWindowFixture
{
protected:
    std::string stored(const char* key)
    {
        return UTILITIES::wideToNarrow(settings->getValue(wide(key)));
    }
};

// Runs the action, inspects the modal dialog it opens, gives it another size and closes it.
template <typename Dialog> QRect openModal(QAction* action, std::string& shownTitle)
{
    QRect geometry;
    // A local timer captured by reference is enough here, since trigger() does not return before
    // the modal dialog has closed. If no such dialog appears, the timer ends with the function and
    // the empty rectangle fails the caller's comparison.
    QTimer timer;
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout,
                     [&]
                     {
                         auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
                         if (!dialog || !dialog->isVisible())
                             return;
                         // Stopped first, so that it cannot fire again while the dialog is being
                         // closed.
                         timer.stop();
                         geometry = QRect(dialog->pos(), dialog->size());
                         shownTitle = dialog->windowTitle().toStdString();
                         // Differs from the stored 800 by 600, so finding "700#500" afterwards
                         // proves that closing wrote the size. The geometry had to be read before
                         // this.
                         dialog->resize(700, 500);
                         dialog->close();
                     });
    timer.start();
    action->trigger();
    return geometry;
}
} // namespace

TEST_F(MainWindowToolsTest, ToolsEntriesOpenTheirDialogsAtTheStoredSizeAndStoreItAgain)
{
    settings->setValue(wide("dimensionImporterFormatWindow"), UTXT("800#600"), true);
    settings->setValue(wide("dimensionExporterFormatWindow"), UTXT("800#600"), true);
    // Both files are configured before open(), so the window finds them when it is built.
    setImportValue("CSV", "dataStorageFormatFile",
                   std::string(ORVANE_SAMPLES_DIR) + "/images-format.xml");
    setExportValue("ERDAS Apollo Image Manager", "exporterMappingFile",
                   std::string(ORVANE_SAMPLES_DIR) + "/images-mapping.xml");
    open();
    ASSERT_EQ(child<QComboBox>("cB_Import")->currentData().toString().toStdString(), "CSV");
    ASSERT_EQ(child<QComboBox>("cB_Export")->currentData().toString().toStdString(),
              "ERDAS Apollo Image Manager");
    for (const char* name : {"actionCreate_CSV_Definition", "actionCreate_Fixed_Column_Definition",
                             "actionCreate_Exporter_Mapping"})
    {
        EXPECT_TRUE(child<QAction>(name)->isEnabled()) << name;
        EXPECT_TRUE(child<QAction>(name)->isVisible()) << name;
    }

    std::string title;
    EXPECT_EQ(
        openModal<GUI::CSVDataFormatDlg>(child<QAction>("actionCreate_CSV_Definition"), title),
        QRect(10, 30, 800, 600));
    EXPECT_EQ(title, "Create Format Definition ...");
    EXPECT_EQ(stored("dimensionImporterFormatWindow"), "700#500");

    // The CSV dialog has just stored "700#500" under the shared key. Without this reset the next
    // dialog would start at that size, and the check after it could pass although nothing was
    // written.
    settings->setValue(wide("dimensionImporterFormatWindow"), UTXT("800#600"), true);
    EXPECT_EQ(openModal<GUI::FixedColDataFormatDlg>(
                  child<QAction>("actionCreate_Fixed_Column_Definition"), title),
              QRect(10, 30, 800, 600));
    EXPECT_EQ(stored("dimensionImporterFormatWindow"), "700#500");

    // The mapping dialog opens without waiting, for the window's importer and exporter.
    child<QAction>("actionCreate_Exporter_Mapping")->trigger();
    // The trigger has already returned with the dialog still open, so it is found as a child of
    // the window and no timer is needed.
    auto* mapping = window->findChild<GUI::ExporterMappingDlg*>();
    ASSERT_NE(mapping, nullptr);
    EXPECT_TRUE(mapping->isVisible());
    EXPECT_EQ(mapping->windowModality(), Qt::WindowModal);
    EXPECT_EQ(QRect(mapping->pos(), mapping->size()), QRect(10, 30, 800, 600));
    EXPECT_EQ(mapping->findChild<QComboBox*>(QStringLiteral("cB_Importer"))->currentData(),
              child<QComboBox>("cB_Import")->currentData());
    EXPECT_EQ(mapping->findChild<QComboBox*>(QStringLiteral("cB_Exporter"))->currentData(),
              child<QComboBox>("cB_Export")->currentData());
    // The exporter's configured mapping is shown.
    EXPECT_EQ(mapping->getConnections().size(), 17u);
    mapping->resize(640, 480);
    // Emits the signal itself in place of a mouse click, so only slots connected to released()
    // run.
    mapping->findChild<QPushButton*>(QStringLiteral("pB_Cancel"))->released();
    EXPECT_FALSE(mapping->isVisible());
    EXPECT_EQ(stored("dimensionExporterFormatWindow"), "640#480");

    // The same dialog opens again.
    child<QAction>("actionCreate_Exporter_Mapping")->trigger();
    // Still one dialog, so the pointer from above remains valid; it now starts at the 640 by 480
    // stored on cancelling.
    EXPECT_EQ(window->findChildren<GUI::ExporterMappingDlg*>().size(), 1u);
    EXPECT_EQ(QRect(mapping->pos(), mapping->size()), QRect(10, 30, 640, 480));
    EXPECT_FALSE(mapping->getImporterLabels().empty());
    mapping->findChild<QPushButton*>(QStringLiteral("pB_Cancel"))->released();
}
