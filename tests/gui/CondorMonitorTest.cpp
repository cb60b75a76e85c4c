#include "condor/CondorTestSupport.h"
#include "core/OrvaneProject.h"
#include "core/ProjectSettings.h"
#include "exporters/ExporterPrototypes.h"
#include "gui/CondorJobModel.h"
#include "gui/CondorJobThread.h"
#include "gui/CondorMonitorDlg.h"
#include "gui/CondorProcessesModel.h"
#include "gui/CondorSlotModel.h"
#include "gui/CondorUserInteractionThread.h"
#include "gui/MainWindow.h"
#include "importers/ImporterPrototypes.h"
#include "support/RecordingProtocol.h"
#include "utilities/StringHelpers.h"
#include "utilities/Translation.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <unistd.h>

using namespace TESTING;
using UTILITIES::String;

namespace
{
String wide(const std::string& text) { return UTILITIES::narrowToWide(text); }

// Spins the event loop until the condition holds; false after the time-out.
bool waitFor(const std::function<bool()>& condition, int milliseconds = 120000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition())
    {
        // The limit is looked at only after the condition has failed, so a condition that already
        // holds returns true at once.
        if (timer.elapsed() > milliseconds)
            return false;
        // Delivers timers and the queued signals of worker threads. Without it the models in this
        // thread would never take over a result.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // Gives the processor to the worker threads and tools instead of spinning.
        QThread::msleep(5);
    }
    return true;
}

// Adds the GUI side to the pool fixture: settings and a recording protocol for the dialog, helpers
// that build submissions and job ads, and helpers that work the window's lists and buttons by
// object name.
class CondorMonitor : public CondorPool
{
protected:
    static void SetUpTestSuite()
    {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // QApplication keeps references to argc and argv for as long as it lives, so they are
        // static. The platform variable above has to be set before the application is built.
        static int argc = 1;
        static char name[] = "gui_tests";
        static char* argv[] = {name, nullptr};
        // One application serves the whole process. It is left alive, and a later suite finds it
        // through instance().
        if (!QApplication::instance())
            new QApplication(argc, argv);
    }

    CondorMonitor()
    {
        ORVANE::createImporterPrototypes();
        ORVANE::createExporterPrototypes(false);
        settings = std::make_unique<ORVANE::ProjectSettings>(wide(user));
        // Collects the URLs instead of opening them. The hook is static and the lambda holds this,
        // so the destructor has to take it out again.
        GUI::CondorUserInteractionThread::setFileOpener(
            [this](const QUrl& url) { opened.push_back(url.toString().toStdString()); });
    }

    ~CondorMonitor() override
    {
        // The dialog holds raw pointers to settings and protocol. It has to be gone before these
        // members are destroyed, which happens right after this body.
        if (GUI::CondorMonitorDlg* dialog = GUI::CondorMonitorDlg::instance())
        {
            dialog->close();
            // Nothing returns to an event loop here, so the deferred deletion is carried out by
            // hand.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        GUI::CondorUserInteractionThread::setFileOpener(nullptr);
    }

    // A submission as packing leaves it, with its information file for cluster; files lists per
    // block the files to create ("p" protocol, "f" failed list, "c" console output).
    std::string makeSubmission(const std::string& name, int blocks, unsigned long cluster,
                               const std::vector<std::string>& files = {})
    {
        return makeSubmissionIn(baseFolder(), name, blocks, cluster, files);
    }

    std::string makeSubmissionIn(const std::string& base, const std::string& name, int blocks,
                                 unsigned long cluster, const std::vector<std::string>& files = {})
    {
        // The folder name is the fixed prefix plus the name: "100" gives Orvane_Condor_100.
        const std::string root = base + "/Orvane_Condor_" + name;
        std::filesystem::create_directories(root);
        // Sets the mode to owner access only, whatever the umask has left.
        std::filesystem::permissions(root, std::filesystem::perms::owner_all);
        std::string dirs;
        for (int i = 0; i < blocks; ++i)
        {
            const std::string b = std::to_string(i);
            std::filesystem::create_directories(root + "/Block_" + b);
            // Puts the semicolon between entries only: two blocks give
            // "root/Block_0;root/Block_1".
            dirs += (i ? ";" : "") + root + "/Block_" + b;
            // The files list may be shorter than the number of blocks; the remaining blocks stay
            // empty folders.
            const std::string what = i < static_cast<int>(files.size()) ? files[i] : "";
            // folder.write() takes paths relative to the test folder, so its path and the slash
            // after it are cut off. The base therefore has to lie below the test folder.
            const std::string relative = root.substr(folder.native().size() + 1) + "/Block_" + b;
            if (what.find('p') != std::string::npos)
                folder.write(relative + "/protocol_" + b + ".txt", "protocol\n");
            if (what.find('f') != std::string::npos)
                folder.write(relative + "/failedList_" + b + ".txt", "header\n");
            if (what.find('c') != std::string::npos)
                folder.write(relative + "/consoleOutput_" + b + ".txt", "console\n");
        }
        // Records the block folders as they are now. Tests that remove a folder later leave its
        // entry in BLOCKDIRS.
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
        // Counts back from the pool's fixed time: 312 seconds in a state give 1799999688. Tests
        // that compare durations write the same SERVER_TIME into the pool's configuration.
        const long entered = SERVER_TIME - secondsInState;
        // The file is named after cluster and process, for example 900.3.json, so seeding the same
        // pair again replaces the ad. UniqueJobID is given separately because the table finds the
        // row by it, not by the process number. An empty host leaves RemoteHost out.
        folder.write(
            "spool/jobs/" + std::to_string(cluster) + "." + std::to_string(proc) + ".json",
            "{\"ClusterId\": " + std::to_string(cluster) + ", \"ProcId\": " + std::to_string(proc) +
                ", \"JobStatus\": " + std::to_string(status) +
                ", \"EnteredCurrentStatus\": " + std::to_string(entered) +
                ", \"ad\": {\"UniqueProcessID\": " + std::to_string(cluster) +
                ", \"UniqueJobID\": " + std::to_string(uniqueJob) + "}" +
                (host.empty() ? std::string() : ", \"RemoteHost\": \"" + host + "\"") + "}");
    }

    // Turns the wide texts into narrow strings, so that rows can be compared with plain literals
    // and are readable when a comparison fails.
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

    // Runs one query without the dialog. The worker is waited for before its results are read, so
    // no event loop is needed. Besides the returned rows it fills queued and directory.
    GUI::CondorRows runJobThread(const std::string& root)
    {
        GUI::CondorJobThread worker(wide(standIn() + "/bin/"));
        worker.setWorkingFolder(QString::fromStdString(root));
        worker.start();
        worker.wait();
        // EXPECT, because the ASSERT macros need a function that returns void.
        EXPECT_TRUE(worker.hasSucceeded());
        queued = worker.hasQueuedJobs();
        directory = worker.getDirectory().toStdString();
        return worker.getJobList();
    }

    // Opens the window, or returns the one already open, because getInstance() keeps a single
    // dialog.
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
        // A failing ASSERT leaves only this helper; the calling test goes on.
        auto* list = dialog->findChild<QListView*>("lV_Processes");
        ASSERT_TRUE(waitFor([&] { return dialog->getProcessesModel().rowCount() > row; }));
        list->selectionModel()->select(dialog->getProcessesModel().index(row, 0),
                                       QItemSelectionModel::ClearAndSelect);
        // The row count cannot tell two submissions of the same size apart. A test that changes
        // between such submissions also waits for a button state or a cell text.
        ASSERT_TRUE(waitFor([&] { return dialog->getJobModel().rowCount() == jobs; }));
        QCoreApplication::processEvents();
    }

    void selectJob(GUI::CondorMonitorDlg* dialog, int row)
    {
        auto* table = dialog->findChild<QTableView*>("tV_Jobs");
        // Selecting one cell with the Rows flag extends the selection to the whole row, and
        // ClearAndSelect drops the row chosen before.
        table->selectionModel()->select(dialog->getJobModel().index(row, 0),
                                        QItemSelectionModel::ClearAndSelect |
                                            QItemSelectionModel::Rows);
        QCoreApplication::processEvents();
    }

    static std::vector<std::string> enabledButtons(GUI::CondorMonitorDlg* dialog)
    {
        // The names come out in the order of the list below, not in the order of enabling, so
        // expected lists have to keep that order.
        std::vector<std::string> names;
        for (const char* name : {"pB_CondorProt", "pB_Restart", "pB_Stop", "pB_DeleteDir",
                                 "pB_ShowProt", "pB_ShowFailed", "pB_JobRestart", "pB_StopJob"})
            if (dialog->findChild<QPushButton*>(name)->isEnabled())
                names.push_back(name);
        return names;
    }

    // Time of the pool in tests that write it to the configuration. As it stands still, durations
    // such as 0:05:12 come out exactly.
    static constexpr long SERVER_TIME = 1800000000;
    // Created in the constructor and owned here; the dialog and the main window get only the raw
    // pointer.
    std::unique_ptr<ORVANE::ProjectSettings> settings;
    // Receives the messages of the actions. Tests search it for the tools' answers.
    RecordingProtocol protocol;
    // URLs handed to the file opener, in order of the calls.
    std::vector<std::string> opened;
    // Set by runJobThread() along with directory; both keep the values of its last run.
    bool queued = false;
    std::string directory;
};
} // namespace

TEST_F(CondorMonitor, BlocksOutOfTheQueueTakeTheirStateFromTheirFiles)
{
    // The files decide the state: a protocol with a failed list means errors, a protocol alone
    // success, console output alone a cancelled job, and an empty folder an open one.
    const std::string root = makeSubmission("100", 4, 900, {"pf", "p", "c", ""});
    const auto list = rows(runJobThread(root));
    const std::vector<std::vector<std::string>> expected = {
        {"0", "-", "not assigned", "-", "Processed with errors"},
        {"1", "-", "not assigned", "-", "Processed"},
        {"2", "-", "not assigned", "-", "Canceled"},
        {"3", "-", "not assigned", "-", "Open"},
    };
    EXPECT_EQ(list, expected);
    // No ad was seeded for cluster 900, so the submission counts as out of the queue.
    EXPECT_FALSE(queued);
    // The worker hands the folder back with a slash at its end.
    EXPECT_EQ(directory, root + "/");

    std::vector<CondorCluster::Submission> submissions;
    CondorCluster::listSubmissions(submissions);
    ASSERT_EQ(submissions.size(), 1u);
    // Only the beginning is compared: the name from the folder and the opening bracket of what
    // follows it.
    EXPECT_EQ(UTILITIES::wideToNarrow(submissions[0].first).substr(0, 5), "100 (");
}

// A long submission out of the queue: its blocks' states read from one look at their folders
// must be those their files tell, and a block without its folder has none.
TEST_F(CondorMonitor, ManyBlocksOutOfTheQueueTakeTheirStateFromTheirFilesToo)
{
    // Forty blocks, most of them without files. The marked ones lie at both ends of the list, so
    // that a shift in the numbering would show.
    std::vector<std::string> files(40);
    files[0] = "p";
    files[35] = "p";
    files[36] = "pf";
    files[37] = "c";
    files[39] = "p";
    const std::string root = makeSubmission("103", 40, 903, files);
    // Removes a block that had a protocol. Its entry in expected stays "Open", because the state
    // must not come from the earlier file.
    std::filesystem::remove_all(root + "/Block_39");
    std::vector<std::string> expected(40, "Open");
    expected[0] = "Processed";
    expected[35] = "Processed";
    expected[36] = "Processed with errors";
    expected[37] = "Canceled";
    std::vector<std::string> states;
    for (const auto& row : rows(runJobThread(root)))
        states.push_back(row.at(4));
    EXPECT_EQ(states, expected);
}

TEST_F(CondorMonitor, QueueRecordsReplaceTheirBlockRows)
{
    // Has to match the time seedJob() counts back from, or the durations below would be off.
    writeConfig("SERVER_TIME = " + std::to_string(SERVER_TIME) + "\n");
    const std::string root = makeSubmission("101", 5, 900);
    // The ads cover one case each: running, waiting without a host, a state without a name of its
    // own, a job number beyond the five blocks, and a job of another cluster. The last two must
    // not add or change a row.
    seedJob(900, 3, 3, 2, 312, "slot1@host");
    seedJob(900, 4, 4, 1, 7, "");
    seedJob(900, 2, 2, 6, 20, "slot2@host");
    seedJob(900, 7, 7, 2, 20, "slot3@host");
    seedJob(901, 0, 0, 2, 20, "slot4@host");
    const auto list = rows(runJobThread(root));
    ASSERT_EQ(list.size(), 5u);
    // 312 seconds are 5 minutes and 12 seconds, shown as 0:05:12.
    EXPECT_EQ(list[3],
              (std::vector<std::string>{"3", "900.3", "slot1@host", "0:05:12", "Running"}));
    EXPECT_EQ(list[4],
              (std::vector<std::string>{"4", "900.4", "not assigned", "0:00:07", "Waiting"}));
    // State 6 is shown as "Unknown" rather than left out.
    EXPECT_EQ(list[2][4], "Unknown");
    // Block 0 has no ad, so its row still comes from its empty folder.
    EXPECT_EQ(list[0], (std::vector<std::string>{"0", "-", "not assigned", "-", "Open"}));
    EXPECT_TRUE(queued);
}

TEST_F(CondorMonitor, AFailedQueueQueryCountsAsQueued)
{
    writeConfig("QUERY_FAIL = -- Failed to fetch ads from: schedd\n");
    const std::string root = makeSubmission("102", 2, 900, {"p", "p"});
    const auto list = rows(runJobThread(root));
    ASSERT_EQ(list.size(), 2u);
    // The rows fall back on the files when the queue gives no answer.
    EXPECT_EQ(list[0][4], "Processed");
    // A failed query says nothing about the jobs, so the submission must not pass for finished.
    EXPECT_TRUE(queued);
}

TEST_F(CondorMonitor, SlotRowsMergeByName)
{
    GUI::CondorSlotModel model(wide(standIn() + "/bin/"));
    // Stops the model's own timer, so that refreshes happen only when the test asks for them.
    model.stop();
    std::vector<std::pair<int, int>> changed;
    int removed = 0;
    QObject::connect(&model, &QAbstractItemModel::dataChanged,
                     [&](const QModelIndex& a, const QModelIndex& b)
                     { changed.emplace_back(a.column(), b.column()); });
    QObject::connect(&model, &QAbstractItemModel::rowsRemoved, [&] { ++removed; });
    // An active timer is taken as the sign that an update is over, after a failed query as well.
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
    // Drops the signals of the first fill, so that front() below belongs to this refresh.
    changed.clear();
    ASSERT_TRUE(refresh());
    EXPECT_EQ(model.data(model.index(0, 1)).toString().toStdString(), "Busy");
    EXPECT_EQ(model.data(model.index(0, 0)).toString().toStdString(), "slot1@node1.pool");
    // Column 0 holds the slot's name, by which rows are matched, and so lies outside the reported
    // range.
    EXPECT_EQ(changed.front(), std::make_pair(1, 3));

    // Two slots vanish at once; the others stay.
    writeConfig("SLOTS = 2\n");
    ASSERT_TRUE(refresh());
    // Counts signals, not rows: each of the two vanished slots is announced by its own removal.
    EXPECT_EQ(removed, 2);
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.data(model.index(1, 0)).toString().toStdString(), "slot2@node1.pool");

    // A failing condor_status leaves the table and restarts the timer.
    writeConfig("SLOTS = 1\nQUERY_FAIL = no answer\n");
    // The configuration also asks for a single slot. The two rows that stay show that nothing of
    // the failed answer was used.
    ASSERT_TRUE(refresh());
    EXPECT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.headerData(2, Qt::Horizontal).toString().toStdString(), "Disk [MB]");
}

TEST_F(CondorMonitor, ButtonsFollowTheSelection)
{
    writeConfig("SERVER_TIME = " + std::to_string(SERVER_TIME) + "\n");
    // Submission 5 still has a job in the queue, submission 6 has none. They become rows 0 and 1
    // of the list.
    makeSubmission("5", 2, 900, {"p", ""});
    makeSubmission("6", 2, 901, {"pf", "p"});
    seedJob(900, 1, 1, 2, 10, "slot1@host");
    GUI::CondorMonitorDlg* dialog = openMonitor();
    // Without a selection every one of the listed buttons is off.
    EXPECT_EQ(enabledButtons(dialog), std::vector<std::string>{}) << "no selection";

    selectSubmission(dialog, 0, 2);
    // Waits for the buttons rather than checking at once, since they depend on the answer of the
    // queue. A submission with a queued job can only be stopped.
    ASSERT_TRUE(
        waitFor([&] { return enabledButtons(dialog) == std::vector<std::string>{"pB_Stop"}; }))
        << ::testing::PrintToString(enabledButtons(dialog));
    // Job 1 is running, so it can be stopped by itself.
    selectJob(dialog, 1);
    EXPECT_EQ(enabledButtons(dialog), (std::vector<std::string>{"pB_Stop", "pB_StopJob"}));
    // Job 0 has left the queue, so its files can be shown and it can be restarted. Stop stays on
    // because job 1 is still running.
    selectJob(dialog, 0);
    EXPECT_EQ(enabledButtons(dialog), (std::vector<std::string>{"pB_Stop", "pB_ShowProt",
                                                                "pB_ShowFailed", "pB_JobRestart"}));

    // Both submissions have two rows, so the helper's wait may end with the old rows still shown.
    // The wait for the other set of buttons settles that.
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
    // The log belongs to the whole submission, so its path has no block folder.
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
    // The row exists before the queue has answered and then shows "-" as its id. The text 900.1
    // proves that the queue record has been merged.
    ASSERT_TRUE(waitFor(
        [&] {
            return dialog->getJobModel().data(dialog->getJobModel().index(1, 1)).toString() ==
                   "900.1";
        }));
    selectJob(dialog, 1);
    dialog->findChild<QPushButton*>("pB_StopJob")->click();
    // The click only starts the action. It still counts as running here because no events have
    // been processed since.
    EXPECT_TRUE(dialog->isActionRunning());
    EXPECT_EQ(enabledButtons(dialog), std::vector<std::string>{}) << "one action at a time";
    ASSERT_TRUE(waitFor([&] { return !dialog->isActionRunning(); }));
    // Each inner list holds the arguments of one call, so this also proves that condor_rm ran just
    // once.
    EXPECT_EQ(callsOf("condor_rm"), std::vector<std::vector<std::string>>{{"900.1"}});
    // Accepts the message with or without its line break.
    EXPECT_TRUE(protocol.contains("Job 900.1 marked for removal\n") ||
                protocol.contains("Job 900.1 marked for removal"))
        << ::testing::PrintToString(protocol.texts());

    selectJob(dialog, 1);
    // The removed job stays in the table under its new state, which leaves the submission
    // something to stop.
    ASSERT_TRUE(waitFor(
        [&] {
            return dialog->getJobModel().data(dialog->getJobModel().index(1, 4)).toString() ==
                   "Removed";
        }));
    dialog->findChild<QPushButton*>("pB_Stop")->click();
    ASSERT_TRUE(waitFor([&] { return !dialog->isActionRunning(); }));
    // Stopping the submission names the cluster in a constraint, where stopping one job names its
    // id.
    EXPECT_EQ(callsOf("condor_rm").back(),
              (std::vector<std::string>{"-constraint", "UniqueProcessID==900"}));
}

TEST_F(CondorMonitor, OneWindowAtATimeThatKeepsItsSize)
{
    writeConfig("SLOTS = 2\n");
    // The three blocks cover three states, and 8_1 puts a second, similar name into the list. The
    // submission with three rows is expected in row 0.
    makeSubmission("8", 3, 900, {"p", "pf", ""});
    makeSubmission("8_1", 1, 901);
    GUI::CondorMonitorDlg* first = openMonitor();
    // A second call while the window is open must return the same object.
    EXPECT_EQ(openMonitor(), first);
    EXPECT_EQ(first->size(), QSize(679, 642));
    EXPECT_EQ(first->windowTitle().toStdString(), "Condor Process Monitor");
    selectSubmission(first, 0, 3);
    ASSERT_TRUE(waitFor([&] { return first->getSlotModel().rowCount() == 2; }));
    // Lets layout and painting catch up before the picture is taken.
    QCoreApplication::processEvents();
    const QImage shot = first->grab().toImage();
    // Picture and window have the same size, so widget coordinates can be used as pixel
    // coordinates below.
    EXPECT_EQ(shot.size(), QSize(679, 642));
    // Kept in the build folder for a look by eye.
    std::filesystem::create_directories(ORVANE_TEST_ARTEFACT_DIR);
    const std::string artefact = std::string(ORVANE_TEST_ARTEFACT_DIR) + "/condor-monitor.png";
    EXPECT_TRUE(shot.save(QString::fromStdString(artefact)));
    // The first row of each view holds text: pixels that stand out from the row's background.
    for (const char* name : {"lV_Processes", "tV_Jobs", "tV_Slots"})
    {
        auto* view = first->findChild<QAbstractItemView*>(name);
        // visualRect() is relative to the view's viewport. The translation moves it into the
        // dialog, where the picture was taken.
        const QRect row = view->visualRect(view->model()->index(0, 0))
                              .translated(view->viewport()->mapTo(first, QPoint(0, 0)));
        ASSERT_FALSE(row.isEmpty()) << name;
        // The corner pixel of the row serves as its background, which works for selected rows too.
        const int background = qGray(shot.pixel(row.topLeft()));
        int text = 0;
        // Adds one for each pixel that differs from the background by more than 60 grey levels.
        // More than 10 such pixels count as text; faint lines or shading do not reach the
        // threshold.
        for (int y = row.top(); y <= row.bottom(); ++y)
            for (int x = row.left(); x <= row.right(); ++x)
                text += std::abs(qGray(shot.pixel(x, y)) - background) > 60;
        EXPECT_GT(text, 10) << name;
    }
    for (const char* name : {"pB_CondorProt", "pB_Restart", "pB_Stop", "pB_DeleteDir",
                             "pB_ShowProt", "pB_ShowFailed", "pB_JobRestart", "pB_StopJob"})
    {
        const QIcon icon = first->findChild<QPushButton*>(name)->icon();
        EXPECT_FALSE(icon.isNull()) << name;
        // An icon with a file name is not null even if the file cannot be read. Only a rendered
        // pixmap shows that the picture is there.
        EXPECT_FALSE(icon.pixmap(16, 16).toImage().isNull()) << name;
    }

    // Every header of the job table reads whole: its column is at least as wide as its text.
    {
        auto* jobs = first->findChild<QTableView*>("tV_Jobs");
        QHeaderView* header = jobs->horizontalHeader();
        for (int column = 0; column < jobs->model()->columnCount(); ++column)
        {
            const QString text = jobs->model()->headerData(column, Qt::Horizontal).toString();
            EXPECT_GE(header->sectionSize(column), header->fontMetrics().horizontalAdvance(text))
                << text.toStdString();
        }
    }

    // The size is stored on closing, as width#height. It differs from the default, so the check
    // below cannot be met by the initial value.
    first->resize(800, 600);
    first->close();
    // The dialog deletes itself later; handling the event now lets instance() become null at once.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(GUI::CondorMonitorDlg::instance(), nullptr);
    EXPECT_EQ(UTILITIES::wideToNarrow(
                  settings->getValue(ORVANE::ProjectSettings::DIMENSION_CONDOR_MONITOR_WINDOW)),
              "800#600");
    GUI::CondorMonitorDlg* second = openMonitor();
    EXPECT_NE(second, nullptr);
    EXPECT_EQ(GUI::CondorMonitorDlg::instance(), second);
}

namespace
{
// Triggers the first entry of the pop-up menu that the next context-menu event opens, and
// records the entries it offered.
std::vector<std::string> answerContextMenu(QWidget* target)
{
    // Shared with the lambda, which may run after this function has given up waiting.
    auto entries = std::make_shared<std::vector<std::string>>();
    auto answered = std::make_shared<bool>(false);
    // Has to be armed before the event is sent: a menu that runs its own event loop holds
    // sendEvent() until it is closed, and only the timer can answer it from there.
    QTimer::singleShot(300,
                       [entries, answered]
                       {
                           // Without a pop-up nothing is recorded, so an empty result means that
                           // no menu was offered.
                           if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget()))
                           {
                               for (QAction* action : menu->actions())
                                   entries->push_back(action->text().toStdString());
                               if (!menu->actions().isEmpty())
                                   menu->actions().front()->trigger();
                               // Triggering an action from code does not close the menu, so this
                               // is done explicitly.
                               menu->close();
                           }
                           *answered = true;
                       });
    // The point stays near the top left corner whatever job is meant. The menu goes by the
    // selection: with row 1 selected, the same point acts on job 904.1 in
    // ARemovedJobCanBeForcedOut.
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5),
                            target->mapToGlobal(QPoint(5, 5)));
    QCoreApplication::sendEvent(target, &event);
    // Covers a menu that does not block and the case of no menu, where sendEvent() returns before
    // the timer has fired.
    waitFor([answered] { return *answered; });
    return *entries;
}
} // namespace

TEST_F(CondorMonitor, InformationLabelsDescribeTheSelectedSubmission)
{
    const std::string root = makeSubmission("9", 4, 902, {"pf", "p", "c", ""});
    GUI::CondorMonitorDlg* dialog = openMonitor();
    selectSubmission(dialog, 0, 4);
    auto text = [&](const char* name)
    { return dialog->findChild<QLabel*>(name)->text().toStdString(); };
    // The labels may follow the rows later, so the cluster number is waited for before the other
    // labels are read.
    ASSERT_TRUE(waitFor([&] { return text("lB_ClusterIDValue") == "902"; }));
    EXPECT_EQ(text("lB_JobCountValue"), "4");
    EXPECT_EQ(text("lB_CreationDateValue"), "17.12.2026 - 05:00:00");
    EXPECT_EQ(text("lB_DirectoryValue"), root + "/");
    const GUI::CondorJobModel& jobs = dialog->getJobModel();
    std::vector<std::string> states;
    for (int r = 0; r < 4; ++r)
        states.push_back(jobs.data(jobs.index(r, 4)).toString().toStdString());
    EXPECT_EQ(states,
              (std::vector<std::string>{"Processed with errors", "Processed", "Canceled", "Open"}));
    // A job out of the queue has no time in its state.
    EXPECT_EQ(jobs.data(jobs.index(0, 3)).toString().toStdString(), "-");
}

TEST_F(CondorMonitor, AFailedQueueQueryOffersOnlyStop)
{
    makeSubmission("10", 2, 903, {"p", "p"});
    // Written before the window opens, so that its first query already fails.
    writeConfig("QUERY_FAIL = -- Failed to fetch ads from: schedd\n");
    GUI::CondorMonitorDlg* dialog = openMonitor();
    selectSubmission(dialog, 0, 2);
    QCoreApplication::processEvents();
    // Both blocks are processed, but with the queue unknown neither restarting nor deleting may be
    // offered.
    EXPECT_EQ(enabledButtons(dialog), std::vector<std::string>{"pB_Stop"});
    // The status line says why.
    auto* status = dialog->findChild<QLabel*>("lB_Status");
    ASSERT_NE(status, nullptr);
    ASSERT_TRUE(waitFor([&] { return !status->text().isEmpty(); }));
    EXPECT_EQ(status->text().toStdString(), "The HTCondor queue cannot be asked: -- Failed to "
                                            "fetch ads from: schedd");
    EXPECT_TRUE(status->isVisible());
    // Once the queue answers again, the line is empty.
    writeConfig("");
    // No refresh is asked for here: the model's own timer brings the next query, and its success
    // empties the line.
    ASSERT_TRUE(waitFor([&] { return status->text().isEmpty(); }));
    // Three buttons, as for the finished submission in ButtonsFollowTheSelection.
    ASSERT_TRUE(waitFor([&] { return enabledButtons(dialog).size() == 3; }));
}

TEST_F(CondorMonitor, AtItsDefaultSizeTheJobTableShowsWholeStateTexts)
{
    makeSubmission("11", 3, 904, {"pf", "p", "c"});
    // Process 0 carries job number 2, so the running job replaces row 2 and row 0 keeps the state
    // from its files.
    seedJob(904, 0, 2, 2, 312, "slot1@node1.pool");
    writeConfig("SERVER_TIME = " + std::to_string(SERVER_TIME) + "\n");
    GUI::CondorMonitorDlg* dialog = openMonitor();
    // The column widths below are judged at the default size, so that size is a precondition.
    ASSERT_EQ(dialog->size(), QSize(679, 642));
    selectSubmission(dialog, 0, 3);
    const GUI::CondorJobModel& jobs = dialog->getJobModel();
    // Row 1 gets its text from the files. Once it is there, the rows of this submission are in the
    // table.
    ASSERT_TRUE(waitFor([&] { return jobs.data(jobs.index(1, 4)).toString() == "Processed"; }));
    QCoreApplication::processEvents();
    auto* table = dialog->findChild<QTableView*>("tV_Jobs");
    const QFontMetrics metrics = table->fontMetrics();
    for (int column = 0; column < jobs.columnCount(); ++column)
        for (int row = 0; row < jobs.rowCount(); ++row)
        {
            const QString text = jobs.data(jobs.index(row, column)).toString();
            SCOPED_TRACE(text.toStdString());
            // Each cell has to fit its column, and the column's right edge has to lie inside the
            // viewport, so that no text is cut and no scrolling is needed.
            EXPECT_GE(table->columnWidth(column), metrics.horizontalAdvance(text));
            EXPECT_LE(table->columnViewportPosition(column) + table->columnWidth(column),
                      table->viewport()->width());
        }
    EXPECT_EQ(jobs.data(jobs.index(0, 4)).toString().toStdString(), "Processed with errors");
    EXPECT_EQ(jobs.data(jobs.index(2, 4)).toString().toStdString(), "Running");
    const QImage shot = dialog->grab().toImage();
    std::filesystem::create_directories(ORVANE_TEST_ARTEFACT_DIR);
    EXPECT_TRUE(shot.save(QString::fromStdString(std::string(ORVANE_TEST_ARTEFACT_DIR) +
                                                 "/condor-monitor-states.png")));
}

namespace
{
// Answers the next question box with the button, and records its text.
std::shared_ptr<std::string> answerQuestion(QMessageBox::StandardButton answer)
{
    // Stays empty until a box has been answered. The caller can read it as soon as the click that
    // opened the box returns.
    auto text = std::make_shared<std::string>();
    // A message box blocks the click that opens it, so the answer has to come from a timer started
    // beforehand.
    auto* timer = new QTimer();
    QObject::connect(timer, &QTimer::timeout,
                     [timer, text, answer]
                     {
                         auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                         // The box is not open yet; the next tick, 20 ms later, tries again.
                         if (box == nullptr)
                             return;
                         *text = box->text().toStdString();
                         box->button(answer)->click();
                         // One answer only. Otherwise the timer would go on and press a button in
                         // the next box too.
                         timer->stop();
                         timer->deleteLater();
                     });
    timer->start(20);
    return text;
}
} // namespace

TEST_F(CondorMonitor, DeletingASubmissionAsksFirst)
{
    const std::string root = makeSubmission("12", 1, 905, {"p"});
    GUI::CondorMonitorDlg* dialog = openMonitor();
    selectSubmission(dialog, 0, 1);
    auto* remove = dialog->findChild<QPushButton*>("pB_DeleteDir");
    // Deleting is offered only after the queue has shown that no job is left.
    ASSERT_TRUE(waitFor([&] { return remove->isEnabled(); }));

    const auto declined = answerQuestion(QMessageBox::No);
    // Returns after the box has been answered, so the recorded text can be checked straight away.
    remove->click();
    EXPECT_NE(declined->find("Delete the folder of this submission with all results of its "
                             "blocks?"),
              std::string::npos)
        << *declined;
    // The question has to name the folder that would be lost.
    EXPECT_NE(declined->find(root), std::string::npos) << *declined;
    // Gives a deletion started despite the No a chance to show before the file is looked for.
    QCoreApplication::processEvents();
    EXPECT_TRUE(std::filesystem::exists(root + "/Block_0/protocol_0.txt"));

    const auto accepted = answerQuestion(QMessageBox::Yes);
    remove->click();
    EXPECT_FALSE(accepted->empty());
    // The folder goes after the click has returned, hence the wait.
    ASSERT_TRUE(waitFor([&] { return !std::filesystem::exists(root); }));
}

TEST_F(CondorMonitor, StrangersFoldersAndLinksInASharedBaseFolderAreNeitherListedNorReached)
{
    // Changing a folder's owner needs root, so the test is skipped for other users instead of
    // failing.
    if (::geteuid() != 0)
        GTEST_SKIP() << "a folder of another owner needs root to be made";
    // No per-user folder can be made (a file has its place): the shared temporary folder, with
    // the sticky bit as /tmp has it, is the base.
    folder.write("notAFolder", "x");
    ScopedEnvironment noUser("APPDATA", folder.native("notAFolder"));
    const std::string shared = folder.native("tmp");
    std::filesystem::create_directories(shared);
    std::filesystem::permissions(shared,
                                 std::filesystem::perms::all | std::filesystem::perms::sticky_bit);
    ScopedEnvironment temporary("TMPDIR", shared);
    // Makes sure that the shared folder really is the base; otherwise the checks below would say
    // nothing about it.
    ASSERT_EQ(UTILITIES::wideToNarrow(CondorCluster::baseFolder()), shared);

    const std::string own = makeSubmissionIn(shared, "5", 2, 900, {"p", "p"});
    // A stranger's folder whose description and block list aim at the user's own submission.
    const std::string foreign = shared + "/Orvane_Condor_1";
    std::filesystem::create_directories(foreign + "/Block_0");
    folder.write("tmp/Orvane_Condor_1/condorDef.txt",
                 "Executable = /bin/true\nLog = log.txt\nQueue 1\n");
    folder.write("tmp/Orvane_Condor_1/condorInfo.txt",
                 "NBLOCKS=2\nUNIQUE_ID=777\nCREATIONDATE=17.12.2026 - 05:00:00\nBLOCKDIRS=" + own +
                     "/Block_0;" + own + "/Block_1\n");
    folder.write("tmp/Orvane_Condor_1/log.txt", "his log\n");
    std::filesystem::permissions(foreign, std::filesystem::perms::owner_all);
    // The owner is changed after all files have been written. The iterator visits only what lies
    // inside, so the folder itself needs the separate call below.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(foreign))
        ASSERT_EQ(::lchown(entry.path().c_str(), 65534, 65534), 0);
    ASSERT_EQ(::lchown(foreign.c_str(), 65534, 65534), 0);
    // A link that looks like a working folder and leads to the user's own.
    const std::string link = shared + "/Orvane_Condor_2";
    // The name fits the pattern and the target belongs to the user, so only the link itself can
    // give it away.
    std::filesystem::create_directory_symlink(own, link);

    std::vector<CondorCluster::Submission> list;
    CondorCluster::listSubmissions(list);
    // Of the three matching names just the user's own folder is listed.
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(UTILITIES::wideToNarrow(list[0].second), own);
    GUI::CondorMonitorDlg* dialog = openMonitor();
    ASSERT_TRUE(waitFor([&] { return dialog->getProcessesModel().rowCount() == 1; }));
    // The user role carries the folder's path, the visible text only the name.
    EXPECT_EQ(dialog->getProcessesModel()
                  .data(dialog->getProcessesModel().index(0, 0), Qt::UserRole)
                  .toString()
                  .toStdString(),
              own);

    // Every action, handed such a folder directly, is refused before any tool or file is
    // touched.
    for (const std::string& target : {foreign, link})
        for (int action = 0; action <= 8; ++action)
        {
            SCOPED_TRACE(target + " action " + std::to_string(action));
            GUI::CondorUserInteractionThread worker(wide(standIn() + "/bin/"));
            worker.setFolder(wide(target));
            // Actions 5 and 6 are given a job id with cluster and process, the others a block
            // number.
            worker.setJob(action == 5 || action == 6 ? L"777.0" : L"0");
            worker.setProtocol(&protocol);
            worker.setAction(action);
            // Emptied for each action, so that the refusal found below comes from this run.
            protocol.lines.clear();
            worker.start();
            worker.wait();
            const std::vector<std::string> texts = protocol.texts();
            // The search is for the German wording as the worker writes it; a change of that text
            // there needs one here.
            EXPECT_TRUE(std::any_of(texts.begin(), texts.end(),
                                    [](const std::string& text) {
                                        return text.find(
                                                   "ist kein eigenes Condor-Arbeitsverzeichnis") !=
                                               std::string::npos;
                                    }))
                << ::testing::PrintToString(texts);
        }
    EXPECT_TRUE(callsOf("condor_submit").empty());
    EXPECT_TRUE(callsOf("condor_rm").empty());
    EXPECT_TRUE(opened.empty()) << ::testing::PrintToString(opened);
    // The link must survive as a link, and the results it leads to must survive as well.
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(readText(foreign + "/log.txt"), "his log\n");
    EXPECT_TRUE(std::filesystem::exists(foreign + "/condorDef.txt"));
    // The foreign block list and the link both point at these files, so a delete or restart that
    // followed them would show here.
    for (const std::string block : {"0", "1"})
        EXPECT_TRUE(
            std::filesystem::exists(own + "/Block_" + block + "/protocol_" + block + ".txt"))
            << block;
}

TEST_F(CondorMonitor, ARemovedJobCanBeForcedOut)
{
    writeConfig("SERVER_TIME = " + std::to_string(SERVER_TIME) + "\n");
    makeSubmission("11", 2, 904, {"p", ""});
    // State 3 is a job that was removed but is still in the queue, shown as "Removed".
    seedJob(904, 1, 1, 3, 10, "slot1@host");
    GUI::CondorMonitorDlg* dialog = openMonitor();
    selectSubmission(dialog, 0, 2);
    auto* table = dialog->findChild<QTableView*>("tV_Jobs");
    ASSERT_TRUE(waitFor(
        [&] {
            return dialog->getJobModel().data(dialog->getJobModel().index(1, 4)).toString() ==
                   "Removed";
        }));
    // Row 0 is a processed block, for which no menu may open.
    selectJob(dialog, 0);
    EXPECT_TRUE(answerContextMenu(table->viewport()).empty()) << "only a removed job";
    selectJob(dialog, 1);
    EXPECT_EQ(answerContextMenu(table->viewport()),
              std::vector<std::string>{"Force canceling of Job"});
    ASSERT_TRUE(waitFor([&] { return !dialog->isActionRunning(); }));
    // The forced removal passes -forcex with the id of the selected job.
    EXPECT_EQ(callsOf("condor_rm"), (std::vector<std::vector<std::string>>{{"-forcex", "904.1"}}));
    EXPECT_EQ(queuedJobs(), 0u);
}

TEST_F(CondorMonitor, TheGermanWindowSpeaksGerman)
{
    // The translations are loaded before a language is chosen, and the language is set before the
    // window is built with its titles.
    UTILITIES::initLocalisation(wide(std::string(ORVANE_PROGRAM_DIR) + "/"));
    settings->setValue(ORVANE::ProjectSettings::LANGUAGE, L"Deutsch", true);
    UTILITIES::setLanguage(L"Deutsch");
    writeConfig("SERVER_TIME = " + std::to_string(SERVER_TIME) + "\n");
    makeSubmission("12", 2, 905, {"p", ""});
    seedJob(905, 1, 1, 3, 10, "slot1@host");
    GUI::CondorMonitorDlg* dialog = openMonitor();
    EXPECT_EQ(dialog->findChild<QGroupBox*>("gB_Processes")->title().toStdString(), "Prozesse");
    EXPECT_EQ(dialog->findChild<QGroupBox*>("gB_Slots")->title().toStdString(), "Verfügbare Slots");
    selectSubmission(dialog, 0, 2);
    ASSERT_TRUE(waitFor(
        [&]
        {
            return dialog->getJobModel().data(dialog->getJobModel().index(1, 4)).toString() ==
                   "Entfernt";
        }));
    selectJob(dialog, 1);
    const auto entries = answerContextMenu(dialog->findChild<QTableView*>("tV_Jobs")->viewport());
    // The language outlives the test. It is set back before the remaining checks, so their outcome
    // cannot leave German to the tests that follow.
    UTILITIES::setLanguage(L"English");
    EXPECT_EQ(entries, std::vector<std::string>{"Abbruch des Jobs erzwingen"});
    ASSERT_TRUE(waitFor([&] { return !dialog->isActionRunning(); }));
    // The translated entry has to start the same action as the English one.
    EXPECT_EQ(callsOf("condor_rm"), (std::vector<std::vector<std::string>>{{"-forcex", "905.1"}}));
}

TEST_F(CondorMonitor, RestartingAFailedJobRunsItAgain)
{
    // A submission whose job writes its protocol when its input is there.
    const std::string root = makeSubmission("13", 2, 906, {"p", "pf"});
    // The first argument is the process number, so process 1 writes protocol_1.txt.
    folder.write("job.sh", "#!/bin/sh\necho done > protocol_$1.txt\n");
    std::filesystem::permissions(folder.native("job.sh"), std::filesystem::perms::owner_all);
    const std::string relative = root.substr(folder.native().size() + 1);
    // Describes both jobs, though only one is to be restarted. The remaps entry brings each
    // protocol into its block's folder, where the state is read from.
    folder.write(relative + "/condorDef.txt",
                 "Executable = " + folder.native("job.sh") +
                     "\nOutput = Block_$(Process)/consoleOutput_$(Process).txt\nLog  = log.txt\n"
                     "+UniqueProcessID  = $(Cluster)\n+UniqueJobID = $(Process)\nInitialdir = " +
                     root +
                     "\ntransfer_output_remaps = \"protocol_$(Process).txt=Block_$(Process)/"
                     "protocol_$(Process).txt \"\nArguments = \" $(Process) \"\nQueue 2\n");
    GUI::CondorMonitorDlg* dialog = openMonitor();
    selectSubmission(dialog, 0, 2);
    ASSERT_TRUE(waitFor(
        [&]
        {
            return dialog->getJobModel().data(dialog->getJobModel().index(1, 4)).toString() ==
                   "Processed with errors";
        }));
    selectJob(dialog, 1);
    ASSERT_TRUE(
        waitFor([&] { return dialog->findChild<QPushButton*>("pB_JobRestart")->isEnabled(); }));
    dialog->findChild<QPushButton*>("pB_JobRestart")->click();
    ASSERT_TRUE(waitFor([&] { return !dialog->isActionRunning(); }));
    // The restart submits a description of its own for job 1 and leaves the one for the whole
    // submission alone.
    EXPECT_EQ(callsOf("condor_submit"),
              std::vector<std::vector<std::string>>{{root + "/condorDef_Job1.txt"}});
    const std::vector<std::string> texts = protocol.texts();
    // The answer of condor_submit has to reach the protocol: one job, not two.
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(),
                            [](const std::string& text) {
                                return text.find("1 job(s) submitted to cluster 812.") !=
                                       std::string::npos;
                            }))
        << ::testing::PrintToString(texts);
    ASSERT_TRUE(waitForEmptyQueue());
    // Block 1 started with a protocol and a failed list. It can only read "Processed" once the old
    // failed list is gone.
    EXPECT_TRUE(waitFor(
        [&]
        {
            return dialog->getJobModel().data(dialog->getJobModel().index(1, 4)).toString() ==
                   "Processed";
        }));

    // Deleting the submission removes its folder; its row goes at the next refresh.
    selectSubmission(dialog, 0, 2);
    // Deleting is possible again only when the table has seen the queue without the job.
    ASSERT_TRUE(
        waitFor([&] { return dialog->findChild<QPushButton*>("pB_DeleteDir")->isEnabled(); }));
    const auto question = answerQuestion(QMessageBox::Yes);
    dialog->findChild<QPushButton*>("pB_DeleteDir")->click();
    EXPECT_FALSE(question->empty());
    ASSERT_TRUE(waitFor([&] { return !dialog->isActionRunning(); }));
    EXPECT_FALSE(std::filesystem::exists(root));
    EXPECT_TRUE(waitFor([&] { return dialog->getProcessesModel().rowCount() == 0; }));
}

TEST_F(CondorMonitor, ClosingWaitsForALateQuery)
{
    // Holds the answer of the queue back, so that the window is closed while a query is under way.
    writeConfig("QUERY_DELAY = 2\n");
    makeSubmission("14", 1, 907);
    GUI::CondorMonitorDlg* dialog = openMonitor();
    ASSERT_TRUE(waitFor([&] { return dialog->getProcessesModel().rowCount() == 1; }));
    // Selects directly, because selectSubmission() would wait for the job rows and with them for
    // the late answer.
    dialog->findChild<QListView*>("lV_Processes")
        ->selectionModel()
        ->select(dialog->getProcessesModel().index(0, 0), QItemSelectionModel::ClearAndSelect);
    // The job model's first run starts a second after it was built and waits for condor_q.
    QThread::msleep(1200);
    // The sleep handles no events. The timer that has become due fires here and starts the query
    // just before the window is closed.
    QCoreApplication::processEvents();
    QElapsedTimer timer;
    timer.start();
    dialog->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(GUI::CondorMonitorDlg::instance(), nullptr);
    // Bounded by the late answer (plus the start of the tools on a loaded machine), not stuck.
    EXPECT_LT(timer.elapsed(), 120000);
}

TEST_F(CondorMonitor, TheToolsMenuOpensTheMonitorWhereItWas)
{
    // The stored size differs from the default of 679 by 642, so the check below proves that it
    // was read.
    settings->setValue(ORVANE::ProjectSettings::DIMENSION_CONDOR_MONITOR_WINDOW, L"700#500", true);
    ORVANE::OrvaneProject project(settings.get());
    GUI::MainWindow window(&project, settings.get(), nullptr);
    QAction* action = window.findChild<QAction*>("actionOpen_Condor_Process_Monitor");
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->text().toStdString(), "Condor Process-Monitor");
    EXPECT_EQ(action->statusTip().toStdString(), "Opens Condor Process-Monitor");
    action->trigger();
    GUI::CondorMonitorDlg* dialog = GUI::CondorMonitorDlg::instance();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->size(), QSize(700, 500));
    EXPECT_EQ(dialog->pos(), QPoint(10, 30));
    // The window's action opened the dialog, so it is closed while window and project still exist.
    dialog->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(CondorMonitor, NewSubmissionsAndChangedJobsMergeInPlace)
{
    makeSubmission("20", 1, 910);
    GUI::CondorProcessesModel processes(wide(standIn() + "/bin/"));
    // Stops the automatic refresh, so that the list changes only through the calls below.
    processes.stop();
    processes.updateProcessList();
    ASSERT_TRUE(waitFor([&] { return processes.isTimerActive(); }));
    ASSERT_EQ(processes.rowCount(), 1);
    // A newer folder whose name sorts first still goes to the end.
    makeSubmission("1", 1, 911);
    processes.updateProcessList();
    // Waits for the new row itself, not only for the end of the update.
    ASSERT_TRUE(waitFor([&] { return processes.rowCount() == 2; }));
    // The space after the number keeps "1 " from matching a name such as "10".
    EXPECT_EQ(processes.data(processes.index(0, 0)).toString().left(3).toStdString(), "20 ");
    EXPECT_EQ(processes.data(processes.index(1, 0)).toString().left(2).toStdString(), "1 ");
    EXPECT_EQ(processes.data(processes.index(1, 0), Qt::UserRole).toString().toStdString(),
              baseFolder() + "/Orvane_Condor_1");

    writeConfig("SERVER_TIME = " + std::to_string(SERVER_TIME) + "\n");
    const std::string root = makeSubmission("21", 2, 912);
    seedJob(912, 1, 1, 1, 7, "");
    GUI::CondorJobModel jobs(wide(standIn() + "/bin/"));
    jobs.stop();
    int infoChanges = 0;
    std::vector<std::pair<int, int>> changed;
    // Counts how often the model reports another submission, as opposed to new states of the same
    // one.
    QObject::connect(&jobs, &GUI::CondorJobModel::jobInfoChanged, [&] { ++infoChanges; });
    QObject::connect(&jobs, &QAbstractItemModel::dataChanged,
                     [&](const QModelIndex& a, const QModelIndex& b)
                     { changed.emplace_back(a.column(), b.column()); });
    jobs.setFolder(QString::fromStdString(root));
    jobs.updateJobList();
    ASSERT_TRUE(waitFor([&] { return jobs.isTimerActive(); }));
    ASSERT_EQ(jobs.rowCount(), 2);
    EXPECT_EQ(jobs.data(jobs.index(1, 4)).toString().toStdString(), "Waiting");
    EXPECT_EQ(infoChanges, 1);
    // The cluster number comes from the submission's information file.
    EXPECT_EQ(jobs.getClusterId().toStdString(), "912");

    // Replaces the ad of job 912.1: it now runs, and 65 seconds in that state read 0:01:05.
    seedJob(912, 1, 1, 2, 65, "slot2@node1.pool");
    changed.clear();
    jobs.updateJobList();
    ASSERT_TRUE(waitFor([&] { return jobs.isTimerActive(); }));
    EXPECT_EQ(jobs.data(jobs.index(1, 4)).toString().toStdString(), "Running");
    EXPECT_EQ(jobs.data(jobs.index(1, 3)).toString().toStdString(), "0:01:05");
    EXPECT_EQ(jobs.data(jobs.index(1, 2)).toString().toStdString(), "slot2@node1.pool");
    // A single entry means a single signal: columns 1 to 4 of the one row that moved. Block 0 kept
    // its texts and causes none.
    EXPECT_EQ(changed, (std::vector<std::pair<int, int>>{{1, 4}})) << "only the changed row";
    // The folder is the same, so a refresh must not announce the submission again.
    EXPECT_EQ(infoChanges, 1) << "the same submission";
}

// Refresh after refresh the table shows each answer of condor_q as a fresh look would, byte
// for byte as the tool wrote it (UTF-8, or Windows-1252 where it is no UTF-8), and reports just
// the rows that moved.
TEST_F(CondorMonitor, EachRefreshShowsTheQueueAsTheToolWroteIt)
{
    const std::string root = makeSubmission("40", 5, 940, {"p", "pf", "", "c", "p"});
    // A block whose folder is gone has no files to tell its state.
    std::filesystem::remove_all(root + "/Block_4");
    const std::string tools = folder.native("tools");
    std::filesystem::create_directories(tools);
    const std::string answer = folder.native("answer.txt");
    // Takes the place of condor_q and prints the answer file whatever its arguments are, so a step
    // changes the queue by rewriting that file.
    folder.write("tools/condor_q", "#!/bin/sh\nexec cat '" + answer + "'\n");
    std::filesystem::permissions(tools + "/condor_q", std::filesystem::perms::owner_all);

    using Rows = std::vector<std::vector<std::string>>;
    // The rows while the queue names no job. Block 4 had a protocol but lost its folder, so it
    // reads "Open".
    const Rows outOfQueue = {
        {"0", "-", "not assigned", "-", "Processed"},
        {"1", "-", "not assigned", "-", "Processed with errors"},
        {"2", "-", "not assigned", "-", "Open"},
        {"3", "-", "not assigned", "-", "Canceled"},
        {"4", "-", "not assigned", "-", "Open"},
    };
    // A record holds job number, id, hours, minutes, seconds, state and host, and ends with a
    // semicolon. The three times are totals, so minutes and seconds are shown as remainders by 60:
    // 1,61,3661 gives 1:01:01. Remainders keep the sign in C++, so -1,-65,-3605 gives -1:-5:-5.
    const struct
    {
        // Empty rows mean that the table of the step before still holds. The pairs in changed are
        // the first and last row of each signal. Rows that are new, or replaced because their key
        // differs as " 4" does from "4", appear in rows but not in changed.
        const char* name;
        std::string answer;
        Rows rows;
        std::vector<std::pair<int, int>> changed;
    } steps[] = {
        {"first look",
         "0,940.0,0,1,65,2,slot1@kn\xc3\xb8ten;2,940.2,1,61,3661,1,;",
         {{"0", "940.0", "slot1@kn\xc3\xb8ten", "0:01:05", "Running"},
          outOfQueue[1],
          {"2", "940.2", "not assigned", "1:01:01", "Waiting"},
          outOfQueue[3],
          outOfQueue[4]},
         {}},
        {"the same answer", "0,940.0,0,1,65,2,slot1@kn\xc3\xb8ten;2,940.2,1,61,3661,1,;", {}, {}},
        {"moved, held and new",
         "0,940.0,0,1,65,2,slot2@h\xe9te;2,940.2,1,61,3661,5,;3,940.3,0,0,7,2,slot3\x80;",
         {{"0", "940.0", "slot2@h\xc3\xa9te", "0:01:05", "Running"},
          outOfQueue[1],
          {"2", "940.2", "not assigned", "1:01:01", "On hold"},
          {"3", "940.3", "slot3\xe2\x82\xac", "0:00:07", "Running"},
          outOfQueue[4]},
         {{0, 0}, {2, 3}}},
        {"the same again",
         "0,940.0,0,1,65,2,slot2@h\xe9te;2,940.2,1,61,3661,5,;3,940.3,0,0,7,2,slot3\x80;",
         {},
         {}},
        {"a job named twice: its last record counts",
         "1,940.1,0,0,1,1,;0,940.0,0,1,65,2,slot2@h\xe9te;1,940.1,0,0,2,2,slot1@a;"
         "2,940.2,1,61,3661,5,;3,940.3,0,0,7,2,slot3\x80;",
         {{"0", "940.0", "slot2@h\xc3\xa9te", "0:01:05", "Running"},
          {"1", "940.1", "slot1@a", "0:00:02", "Running"},
          {"2", "940.2", "not assigned", "1:01:01", "On hold"},
          {"3", "940.3", "slot3\xe2\x82\xac", "0:00:07", "Running"},
          outOfQueue[4]},
         {{1, 1}}},
        // Numbers are read as the tool wrote them; a key written otherwise is another row.
        {"numbers as written",
         "1,940.1,0,0,1,1,;0,940.0,0,1,65,2,slot2@h\xe9te;1,940.1,0,0,2,2,slot1@a;"
         "2,940.2,1,61,3661,5,;3,940.3,0,0,7,2,slot3\x80; 4,940.4,-1,-65,-3605,2, ;",
         {{"0", "940.0", "slot2@h\xc3\xa9te", "0:01:05", "Running"},
          {"1", "940.1", "slot1@a", "0:00:02", "Running"},
          {"2", "940.2", "not assigned", "1:01:01", "On hold"},
          {"3", "940.3", "slot3\xe2\x82\xac", "0:00:07", "Running"},
          {" 4", "940.4", " ", "-1:-5:-5", "Running"}},
         {}},
        {"the queue emptied", "", outOfQueue, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
        {"still empty", "", outOfQueue, {}},
        {"one job back",
         "2,940.2,1,61,3661,1,;",
         {outOfQueue[0],
          outOfQueue[1],
          {"2", "940.2", "not assigned", "1:01:01", "Waiting"},
          outOfQueue[3],
          outOfQueue[4]},
         {{2, 2}}},
    };

    GUI::CondorJobModel jobs(wide(tools + "/"));
    jobs.stop();
    std::vector<std::pair<int, int>> changed;
    QObject::connect(&jobs, &QAbstractItemModel::dataChanged,
                     [&](const QModelIndex& a, const QModelIndex& b)
                     {
                         // Column 0 is the key by which rows are matched, so a change in place
                         // covers the columns after it.
                         EXPECT_EQ(a.column(), 1);
                         EXPECT_EQ(b.column(), 4);
                         changed.emplace_back(a.row(), b.row());
                     });
    jobs.setFolder(QString::fromStdString(root));
    Rows expected;
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.name);
        folder.write("answer.txt", step.answer);
        // Carries the expectation over to steps that repeat an answer.
        if (!step.rows.empty())
            expected = step.rows;
        changed.clear();
        jobs.updateJobList();
        ASSERT_TRUE(waitFor([&] { return jobs.isTimerActive(); }));
        // Keeps the timer from starting another refresh while the rows are read. It also makes the
        // next wait for an active timer end with that step's refresh, not with this one.
        jobs.stop();
        Rows shown;
        for (int r = 0; r < jobs.rowCount(); ++r)
        {
            shown.emplace_back();
            for (int c = 0; c < jobs.columnCount(); ++c)
                shown.back().push_back(jobs.data(jobs.index(r, c)).toString().toStdString());
        }
        EXPECT_EQ(shown, expected);
        // Unchanged rows must cause no signal, so a repeated answer leaves this list empty.
        EXPECT_EQ(changed, step.changed);
    }
}

TEST_F(CondorMonitor, AJobThatIgnoresTheStopStaysRemovedUntilForcedOut)
{
    // Cluster 0 is a placeholder: the job is really submitted below and gets its number from the
    // pool.
    const std::string root = makeSubmission("30", 1, 0);
    // An ignored signal stays ignored in the programs a shell starts, so sleep withstands SIGTERM
    // as well.
    folder.write("stubborn.sh", "#!/bin/sh\ntrap '' TERM\nsleep 600\n");
    std::filesystem::permissions(folder.native("stubborn.sh"), std::filesystem::perms::owner_all);
    const std::string relative = root.substr(folder.native().size() + 1);
    // The pool fills in cluster and process, by which the monitor later finds the job and its row.
    folder.write(relative + "/condorDef.txt",
                 "Executable = " + folder.native("stubborn.sh") +
                     "\nLog  = log.txt\n+UniqueProcessID  = $(Cluster)\n+UniqueJobID = "
                     "$(Process)\nInitialdir = " +
                     root + "\nQueue 1\n");
    CondorCluster cluster(wide(standIn() + "/bin/"));
    cluster.setWorkingFolder(wide(root));
    // The information file is read before submitting, from the working folder set just above.
    ASSERT_TRUE(cluster.readInfo());
    ASSERT_TRUE(cluster.submit()) << UTILITIES::wideToNarrow(cluster.getErrorMessage());

    GUI::CondorMonitorDlg* dialog = openMonitor();
    selectSubmission(dialog, 0, 1);
    auto state = [&]
    { return dialog->getJobModel().data(dialog->getJobModel().index(0, 4)).toString(); };
    ASSERT_TRUE(waitFor([&] { return state() == "Running"; }));
    selectJob(dialog, 0);
    ASSERT_TRUE(
        waitFor([&] { return dialog->findChild<QPushButton*>("pB_StopJob")->isEnabled(); }));
    dialog->findChild<QPushButton*>("pB_StopJob")->click();
    // Waits for both, because the end of the action and the refreshed table arrive separately.
    ASSERT_TRUE(waitFor([&] { return !dialog->isActionRunning() && state() == "Removed"; }));
    // Time in which a job that obeys the signal would have left the queue.
    QThread::msleep(1500);
    EXPECT_EQ(queuedJobs(), 1u) << "the job ignores SIGTERM";

    selectJob(dialog, 0);
    EXPECT_EQ(answerContextMenu(dialog->findChild<QTableView*>("tV_Jobs")->viewport()),
              std::vector<std::string>{"Force canceling of Job"});
    // The forced removal ends what the first one could not; only then does the queue become empty.
    ASSERT_TRUE(waitForEmptyQueue());
    // The calls in order: first the plain removal, then the one with -forcex, both for the same
    // job.
    EXPECT_EQ(callsOf("condor_rm"),
              (std::vector<std::vector<std::string>>{{"812.0"}, {"-forcex", "812.0"}}));
}

TEST_F(CondorMonitor, ClosingWaitsForARunningAction)
{
    // The delay keeps condor_rm busy long enough for the window to be closed meanwhile.
    writeConfig("SERVER_TIME = " + std::to_string(SERVER_TIME) + "\nRM_DELAY = 2\n");
    makeSubmission("31", 1, 920);
    seedJob(920, 0, 0, 1, 5, "");
    GUI::CondorMonitorDlg* dialog = openMonitor();
    selectSubmission(dialog, 0, 1);
    ASSERT_TRUE(waitFor([&] { return dialog->findChild<QPushButton*>("pB_Stop")->isEnabled(); }));
    dialog->findChild<QPushButton*>("pB_Stop")->click();
    // A precondition: with no action under way the close would have nothing to wait for.
    ASSERT_TRUE(dialog->isActionRunning());
    QElapsedTimer timer;
    timer.start();
    dialog->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The limit is lower than the delay, because part of it may have passed before the timer was
    // started.
    EXPECT_GE(timer.elapsed(), 1000) << "the close waited for condor_rm";
    EXPECT_EQ(GUI::CondorMonitorDlg::instance(), nullptr);
    // The action was completed, not cut off: the call is recorded and the job has left the queue.
    EXPECT_EQ(callsOf("condor_rm"),
              (std::vector<std::vector<std::string>>{{"-constraint", "UniqueProcessID==920"}}));
    EXPECT_EQ(queuedJobs(), 0u) << "the waiting job was removed";
}
