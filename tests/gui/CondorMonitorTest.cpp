#include "condor/CondorTestSupport.h"
#include "importers/ImporterPrototypes.h"
#include "core/ProjectSettings.h"
#include "exporters/ExporterPrototypes.h"
#include "gui/CondorJobThread.h"
#include "gui/CondorMonitorDlg.h"
#include "gui/CondorSlotModel.h"
#include "gui/CondorUserInteractionThread.h"
#include "support/RecordingProtocol.h"
#include "utilities/StringHelpers.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QListView>
#include <QPushButton>
#include <QTableView>
#include <QThread>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace TESTING;
using UTILITIES::String;

namespace
{
String wide(const std::string& text) { return UTILITIES::narrowToWide(text); }

// Spins the event loop until the condition holds; false after the time-out.
bool waitFor(const std::function<bool()>& condition, int milliseconds = 30000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition())
    {
        if (timer.elapsed() > milliseconds)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

class CondorMonitor : public CondorPool
{
protected:
    static void SetUpTestSuite()
    {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "gui_tests";
        static char* argv[] = {name, nullptr};
        if (!QApplication::instance())
            new QApplication(argc, argv);
    }

    CondorMonitor()
    {
        ORVANE::createImporterPrototypes();
        ORVANE::createExporterPrototypes(false);
        settings = std::make_unique<ORVANE::ProjectSettings>(wide(user));
        GUI::CondorUserInteractionThread::setFileOpener(
            [this](const QUrl& url) { opened.push_back(url.toString().toStdString()); });
    }

    ~CondorMonitor() override
    {
        if (GUI::CondorMonitorDlg* dialog = GUI::CondorMonitorDlg::instance())
        {
            dialog->close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        GUI::CondorUserInteractionThread::setFileOpener(nullptr);
    }

    // A submission as packing leaves it, with its information file for cluster; files lists per
    // block the files to create ("p" protocol, "f" failed list, "c" console output).
    std::string makeSubmission(const std::string& name, int blocks, unsigned long cluster,
                               const std::vector<std::string>& files = {})
    {
        const std::string root = baseFolder() + "/Orvane_Condor_" + name;
        std::string dirs;
        for (int i = 0; i < blocks; ++i)
        {
            const std::string b = std::to_string(i);
            std::filesystem::create_directories(root + "/Block_" + b);
            dirs += (i ? ";" : "") + root + "/Block_" + b;
            const std::string what = i < static_cast<int>(files.size()) ? files[i] : "";
            const std::string relative = root.substr(folder.native().size() + 1) + "/Block_" + b;
            if (what.find('p') != std::string::npos)
                folder.write(relative + "/protocol_" + b + ".txt", "protocol\n");
            if (what.find('f') != std::string::npos)
                folder.write(relative + "/failedList_" + b + ".txt", "header\n");
            if (what.find('c') != std::string::npos)
                folder.write(relative + "/consoleOutput_" + b + ".txt", "console\n");
        }
        folder.write(root.substr(folder.native().size() + 1) + "/condorInfo.txt",
                     "NBLOCKS=" + std::to_string(blocks) +
                         "\nUNIQUE_ID=" + std::to_string(cluster) +
                         "\nCREATIONDATE=17.12.2026 - 05:00:00\nBLOCKDIRS=" + dirs + "\n");
        return root;
    }

    // A job ad in the queue of the stand-in pool.
    void seedJob(unsigned long cluster, int proc, int uniqueJob, int status, int secondsInState,
                 const std::string& host)
    {
        std::filesystem::create_directories(folder.native("spool/jobs"));
        const long entered = SERVER_TIME - secondsInState;
        folder.write(
            "spool/jobs/" + std::to_string(cluster) + "." + std::to_string(proc) + ".json",
            "{\"ClusterId\": " + std::to_string(cluster) + ", \"ProcId\": " + std::to_string(proc) +
                ", \"JobStatus\": " + std::to_string(status) +
                ", \"EnteredCurrentStatus\": " + std::to_string(entered) +
                ", \"ad\": {\"UniqueProcessID\": " + std::to_string(cluster) +
                ", \"UniqueJobID\": " + std::to_string(uniqueJob) + "}" +
                (host.empty() ? std::string() : ", \"RemoteHost\": \"" + host + "\"") + "}");
    }

    static std::vector<std::vector<std::string>> rows(const GUI::CondorRows& list)
    {
        std::vector<std::vector<std::string>> result;
        for (const auto& row : list)
        {
            std::vector<std::string> texts;
            for (const String& text : row)
                texts.push_back(UTILITIES::wideToNarrow(text));
            result.push_back(texts);
        }
        return result;
    }

    GUI::CondorRows runJobThread(const std::string& root)
    {
        GUI::CondorJobThread worker(wide(standIn() + "/bin/"));
        worker.setWorkingFolder(QString::fromStdString(root));
        worker.start();
        worker.wait();
        EXPECT_TRUE(worker.hasSucceeded());
        queued = worker.hasQueuedJobs();
        directory = worker.getDirectory().toStdString();
        return worker.getJobList();
    }

    GUI::CondorMonitorDlg* openMonitor()
    {
        auto* dialog = GUI::CondorMonitorDlg::getInstance(wide(standIn() + "/bin/"), &protocol,
                                                          settings.get(), nullptr);
        dialog->show();
        return dialog;
    }

    // Selects a submission and waits until its jobs are shown and the buttons were checked.
    void selectSubmission(GUI::CondorMonitorDlg* dialog, int row, int jobs)
    {
        auto* list = dialog->findChild<QListView*>("lV_Processes");
        ASSERT_TRUE(waitFor([&] { return dialog->getProcessesModel().rowCount() > row; }));
        list->selectionModel()->select(dialog->getProcessesModel().index(row, 0),
                                       QItemSelectionModel::ClearAndSelect);
        ASSERT_TRUE(waitFor([&] { return dialog->getJobModel().rowCount() == jobs; }));
        QCoreApplication::processEvents();
    }

    void selectJob(GUI::CondorMonitorDlg* dialog, int row)
    {
        auto* table = dialog->findChild<QTableView*>("tV_Jobs");
        table->selectionModel()->select(dialog->getJobModel().index(row, 0),
                                        QItemSelectionModel::ClearAndSelect |
                                            QItemSelectionModel::Rows);
        QCoreApplication::processEvents();
    }

    static std::vector<std::string> enabledButtons(GUI::CondorMonitorDlg* dialog)
    {
        std::vector<std::string> names;
        for (const char* name : {"pB_CondorProt", "pB_Restart", "pB_Stop", "pB_DeleteDir",
                                 "pB_ShowProt", "pB_ShowFailed", "pB_JobRestart", "pB_StopJob"})
            if (dialog->findChild<QPushButton*>(name)->isEnabled())
                names.push_back(name);
        return names;
    }

    static constexpr long SERVER_TIME = 1800000000;
    std::unique_ptr<ORVANE::ProjectSettings> settings;
    RecordingProtocol protocol;
    std::vector<std::string> opened;
    bool queued = false;
    std::string directory;
};
} // namespace

TEST_F(CondorMonitor, BlocksOutOfTheQueueTakeTheirStateFromTheirFiles)
{
    const std::string root = makeSubmission("100", 4, 900, {"pf", "p", "c", ""});
    const auto list = rows(runJobThread(root));
    const std::vector<std::vector<std::string>> expected = {
        {"0", "-", "not assigned", "-", "Processed with errors"},
        {"1", "-", "not assigned", "-", "Processed"},
        {"2", "-", "not assigned", "-", "Canceled"},
        {"3", "-", "not assigned", "-", "Open"},
    };
    EXPECT_EQ(list, expected);
    EXPECT_FALSE(queued);
    EXPECT_EQ(directory, root + "/");

    std::vector<CondorCluster::Submission> submissions;
    CondorCluster::listSubmissions(submissions);
    ASSERT_EQ(submissions.size(), 1u);
    EXPECT_EQ(UTILITIES::wideToNarrow(submissions[0].first).substr(0, 5), "100 (");
}

TEST_F(CondorMonitor, QueueRecordsReplaceTheirBlockRows)
{
    writeConfig("SERVER_TIME = " + std::to_string(SERVER_TIME) + "\n");
    const std::string root = makeSubmission("101", 5, 900);
    seedJob(900, 3, 3, 2, 312, "slot1@host");
    seedJob(900, 4, 4, 1, 7, "");
    seedJob(900, 2, 2, 6, 20, "slot2@host");
    seedJob(900, 7, 7, 2, 20, "slot3@host");
    seedJob(901, 0, 0, 2, 20, "slot4@host");
    const auto list = rows(runJobThread(root));
    ASSERT_EQ(list.size(), 5u);
    EXPECT_EQ(list[3],
              (std::vector<std::string>{"3", "900.3", "slot1@host", "0:05:12", "Running"}));
    EXPECT_EQ(list[4],
              (std::vector<std::string>{"4", "900.4", "not assigned", "0:00:07", "Waiting"}));
    EXPECT_EQ(list[2][4], "Unknown");
    EXPECT_EQ(list[0], (std::vector<std::string>{"0", "-", "not assigned", "-", "Open"}));
    EXPECT_TRUE(queued);
}

TEST_F(CondorMonitor, AFailedQueueQueryCountsAsQueued)
{
    writeConfig("QUERY_FAIL = -- Failed to fetch ads from: schedd\n");
    const std::string root = makeSubmission("102", 2, 900, {"p", "p"});
    const auto list = rows(runJobThread(root));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0][4], "Processed");
    EXPECT_TRUE(queued);
}

TEST_F(CondorMonitor, SlotRowsMergeByName)
{
    GUI::CondorSlotModel model(wide(standIn() + "/bin/"));
    model.stop();
    std::vector<std::pair<int, int>> changed;
    int removed = 0;
    QObject::connect(&model, &QAbstractItemModel::dataChanged,
                     [&](const QModelIndex& a, const QModelIndex& b)
                     { changed.emplace_back(a.column(), b.column()); });
    QObject::connect(&model, &QAbstractItemModel::rowsRemoved, [&] { ++removed; });
    auto refresh = [&]
    {
        model.updateSlotList();
        return waitFor([&] { return model.isTimerActive(); });
    };
    ASSERT_TRUE(refresh());
    ASSERT_EQ(model.rowCount(), 4);
    EXPECT_EQ(model.data(model.index(0, 1)).toString().toStdString(), "Idle");

    // A running job makes slot 1 busy: its row stays, columns 1 to 3 change.
    seedJob(900, 0, 0, 2, 5, "slot1@node1.pool");
    changed.clear();
    ASSERT_TRUE(refresh());
    EXPECT_EQ(model.data(model.index(0, 1)).toString().toStdString(), "Busy");
    EXPECT_EQ(model.data(model.index(0, 0)).toString().toStdString(), "slot1@node1.pool");
    EXPECT_EQ(changed.front(), std::make_pair(1, 3));

    // Two slots vanish at once; the others stay.
    writeConfig("SLOTS = 2\n");
    ASSERT_TRUE(refresh());
    EXPECT_EQ(removed, 2);
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.data(model.index(1, 0)).toString().toStdString(), "slot2@node1.pool");

    // A failing condor_status leaves the table and restarts the timer.
    writeConfig("SLOTS = 1\nQUERY_FAIL = no answer\n");
    ASSERT_TRUE(refresh());
    EXPECT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.headerData(2, Qt::Horizontal).toString().toStdString(), "Disk [MB]");
}

TEST_F(CondorMonitor, ButtonsFollowTheSelection)
{
    writeConfig("SERVER_TIME = " + std::to_string(SERVER_TIME) + "\n");
    makeSubmission("5", 2, 900, {"p", ""});
    makeSubmission("6", 2, 901, {"pf", "p"});
    seedJob(900, 1, 1, 2, 10, "slot1@host");
    GUI::CondorMonitorDlg* dialog = openMonitor();
    EXPECT_EQ(enabledButtons(dialog), std::vector<std::string>{}) << "no selection";

    selectSubmission(dialog, 0, 2);
    ASSERT_TRUE(
        waitFor([&] { return enabledButtons(dialog) == std::vector<std::string>{"pB_Stop"}; }))
        << ::testing::PrintToString(enabledButtons(dialog));
    selectJob(dialog, 1);
    EXPECT_EQ(enabledButtons(dialog), (std::vector<std::string>{"pB_Stop", "pB_StopJob"}));
    selectJob(dialog, 0);
    EXPECT_EQ(enabledButtons(dialog), (std::vector<std::string>{"pB_Stop", "pB_ShowProt",
                                                                "pB_ShowFailed", "pB_JobRestart"}));

    selectSubmission(dialog, 1, 2);
    ASSERT_TRUE(waitFor(
        [&]
        {
            return enabledButtons(dialog) ==
                   std::vector<std::string>{"pB_CondorProt", "pB_Restart", "pB_DeleteDir"};
        }))
        << ::testing::PrintToString(enabledButtons(dialog));

    // Showing the protocol of a job opens its block's protocol file.
    selectJob(dialog, 1);
    dialog->findChild<QPushButton*>("pB_ShowProt")->click();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], "file://" + baseFolder() + "/Orvane_Condor_6/Block_1/protocol_1.txt");
    dialog->findChild<QPushButton*>("pB_CondorProt")->click();
    EXPECT_EQ(opened.back(), "file://" + baseFolder() + "/Orvane_Condor_6/log.txt");
}

TEST_F(CondorMonitor, StoppingAJobAsksThePoolToRemoveIt)
{
    writeConfig("SERVER_TIME = " + std::to_string(SERVER_TIME) + "\n");
    makeSubmission("7", 2, 900, {"p", ""});
    seedJob(900, 1, 1, 2, 10, "slot1@host");
    GUI::CondorMonitorDlg* dialog = openMonitor();
    selectSubmission(dialog, 0, 2);
    ASSERT_TRUE(waitFor(
        [&] {
            return dialog->getJobModel().data(dialog->getJobModel().index(1, 1)).toString() ==
                   "900.1";
        }));
    selectJob(dialog, 1);
    dialog->findChild<QPushButton*>("pB_StopJob")->click();
    EXPECT_TRUE(dialog->isActionRunning());
    EXPECT_EQ(enabledButtons(dialog), std::vector<std::string>{}) << "one action at a time";
    ASSERT_TRUE(waitFor([&] { return !dialog->isActionRunning(); }));
    EXPECT_EQ(callsOf("condor_rm"), std::vector<std::vector<std::string>>{{"900.1"}});
    EXPECT_TRUE(protocol.contains("Job 900.1 marked for removal\n") ||
                protocol.contains("Job 900.1 marked for removal"))
        << ::testing::PrintToString(protocol.texts());

    selectJob(dialog, 1);
    ASSERT_TRUE(waitFor(
        [&] {
            return dialog->getJobModel().data(dialog->getJobModel().index(1, 4)).toString() ==
                   "Removed";
        }));
    dialog->findChild<QPushButton*>("pB_Stop")->click();
    ASSERT_TRUE(waitFor([&] { return !dialog->isActionRunning(); }));
    EXPECT_EQ(callsOf("condor_rm").back(),
              (std::vector<std::string>{"-constraint", "UniqueProcessID==900"}));
}

TEST_F(CondorMonitor, OneWindowAtATimeThatKeepsItsSize)
{
    makeSubmission("8", 1, 900);
    GUI::CondorMonitorDlg* first = openMonitor();
    EXPECT_EQ(openMonitor(), first);
    EXPECT_EQ(first->size(), QSize(679, 642));
    EXPECT_EQ(first->windowTitle().toStdString(), "Condor Process Monitor");
    ASSERT_TRUE(waitFor(
        [&] {
            return first->getSlotModel().rowCount() == 4 &&
                   first->getProcessesModel().rowCount() == 1;
        }));
    const QImage shot = first->grab().toImage();
    EXPECT_EQ(shot.size(), QSize(679, 642));
    shot.save(QString::fromStdString(folder.native("monitor.png")));
    EXPECT_TRUE(std::filesystem::exists(folder.native("monitor.png")));
    for (const char* name : {"pB_CondorProt", "pB_StopJob", "pB_ShowFailed"})
        EXPECT_FALSE(first->findChild<QPushButton*>(name)->icon().isNull()) << name;

    first->resize(800, 600);
    first->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(GUI::CondorMonitorDlg::instance(), nullptr);
    EXPECT_EQ(UTILITIES::wideToNarrow(
                  settings->getValue(ORVANE::ProjectSettings::DIMENSION_CONDOR_MONITOR_WINDOW)),
              "800#600");
    GUI::CondorMonitorDlg* second = openMonitor();
    EXPECT_NE(second, nullptr);
    EXPECT_EQ(GUI::CondorMonitorDlg::instance(), second);
}
