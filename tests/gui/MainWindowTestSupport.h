/*
 * Gives the GUI tests a main window that runs without a user. The fixture's constructor prepares
 * application paths, prototypes, settings, project and scripted file dialogs; a test then stores
 * its values, calls open() and reaches widgets through child(). File dialogs take their answers
 * from a queue, message boxes are pressed by a timer, and waitFor() keeps events flowing
 * meanwhile. The slow exporter and the late-cancelling importer are steered and watched through
 * static fields, which keep their values from one test to the next.
 */
#pragma once

#include "core/Exporter.h"
#include "core/Importer.h"
#include "core/OrvaneProject.h"
#include "core/ProjectSettings.h"
#include "core/ProjectSettingsConfiguration.h"
#include "exporters/ExporterPrototypes.h"
#include "gui/DataSourceChooser.h"
#include "gui/MainWindow.h"
#include "importers/ImporterPrototypes.h"
#include "support/ScratchFolder.h"
#include "utilities/StringHelpers.h"
#include "utilities/Translation.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QMessageBox>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace TESTING
{
inline UTILITIES::String wide(const std::string& text) { return UTILITIES::narrowToWide(text); }

// Spins the event loop until the condition holds; false after the time-out.
inline bool waitFor(const std::function<bool()>& condition, int milliseconds = 120000)
{
    QElapsedTimer timer;
    timer.start();
    // The condition is tested before the clock, so one that already holds returns true without
    // handling any event. The limit is checked only between rounds, so a slow event handler can
    // exceed it.
    while (!condition())
    {
        if (timer.elapsed() > milliseconds)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

// Saves the widget's picture as a test artefact; true when it shows more than one colour.
inline bool grabToArtefact(QWidget* widget, const std::string& name)
{
    const QImage shot = widget->grab().toImage();
    std::filesystem::create_directories(ORVANE_TEST_ARTEFACT_DIR);
    shot.save(QString::fromStdString(std::string(ORVANE_TEST_ARTEFACT_DIR) + "/" + name));
    const QRgb first = shot.pixel(0, 0);
    // Every second pixel in both directions is compared with the top left one: 1250 samples for a
    // picture of 100 by 50. A difference confined to odd rows or columns goes unnoticed.
    for (int y = 0; y < shot.height(); y += 2)
        for (int x = 0; x < shot.width(); x += 2)
            if (shot.pixel(x, y) != first)
                return true;
    return false;
}

// Presses the button of the next message box once it is shown.
inline void answerNextMessageBox(QMessageBox::StandardButton button, std::string* title = nullptr,
                                 std::string* text = nullptr, std::string* cancelText = nullptr)
{
    // Call this before the code that opens the box: a modal box blocks its caller, and the timer
    // fires from the box's own event loop. The timer lives on the heap because this function
    // returns first; it deletes itself after one answer.
    auto* timer = new QTimer();
    timer->setInterval(10);
    // The pointers are captured by value, so the strings behind them must live until the box has
    // been answered.
    QObject::connect(timer, &QTimer::timeout,
                     [=]
                     {
                         auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                         if (!box)
                             return;
                         // The texts are read before the click, because the click closes the box.
                         if (title)
                             *title = box->windowTitle().toStdString();
                         if (text)
                             *text = box->text().toStdString();
                         if (cancelText && box->button(QMessageBox::Cancel))
                             *cancelText = box->button(QMessageBox::Cancel)->text().toStdString();
                         box->button(button)->click();
                         timer->stop();
                         timer->deleteLater();
                     });
    timer->start();
}

// The dialogs of the data-source chooser answered by the test; every call is recorded.
struct ScriptedDialogs : GUI::FileDialogProvider
{
    // The kind is "file", "files", "folders", "save" or "folder". For "save" the folder field
    // holds the proposed start path, and the two folder kinds leave the filter empty.
    struct Call
    {
        std::string kind;
        std::string caption;
        std::string folder;
        std::string filter;
    };

    QString openFileName(const QString& caption, const QString& folder,
                         const QString& filter) override
    {
        calls.push_back(
            {"file", caption.toStdString(), folder.toStdString(), filter.toStdString()});
        return next().value(0);
    }
    QStringList openFileNames(const QString& caption, const QString& folder,
                              const QString& filter) override
    {
        calls.push_back(
            {"files", caption.toStdString(), folder.toStdString(), filter.toStdString()});
        return next();
    }
    QStringList existingDirectories(const QString& title, const QString& folder) override
    {
        calls.push_back({"folders", title.toStdString(), folder.toStdString(), std::string()});
        return next();
    }
    QString saveFileName(const QString& caption, const QString& start,
                         const QString& filter) override
    {
        calls.push_back({"save", caption.toStdString(), start.toStdString(), filter.toStdString()});
        return next().value(0);
    }
    QString existingDirectory(const QString& caption, const QString& folder) override
    {
        calls.push_back({"folder", caption.toStdString(), folder.toStdString(), std::string()});
        return next().value(0);
    }
    // Each dialog uses up one answer whatever its kind, so answers must be queued in the order the
    // dialogs appear. With {"a", "b"} in front, openFileNames() returns both, while openFileName()
    // returns "a" and "b" is dropped. An empty queue acts like a cancelled dialog.
    QStringList next()
    {
        if (answers.empty())
            return {};
        QStringList answer = answers.front();
        answers.erase(answers.begin());
        return answer;
    }

    std::vector<QStringList> answers;
    std::vector<Call> calls;
};

// An exporter that takes its time over each record and needs no column: it fits every importer.
// Its source-selection mode and run-time parameters are set by the test.
class SlowExporter : public ORVANE::Exporter
{
public:
    static inline const UTILITIES::String TYPE_KEY = UTXT("SlowTestExporter");
    // Atomic, so a test may change the delay or read the count while records are exported on
    // another thread.
    static inline std::atomic<int> s_millisecondsPerRecord{0};
    static inline std::atomic<int> s_exported{0};
    static inline int s_mode = ORVANE::SOURCE_NOT_NEEDED;
    // Read only in the constructor: changing it later leaves existing exporters as they are.
    static inline bool s_declareParameter = false;

    SlowExporter() : Exporter(UTXT("Slow test exporter"), TYPE_KEY, &SlowExporter::create)
    {
        if (s_declareParameter)
            m_dynamicData.declare(UTXT("target"), 100, UTXT("Target"), UTXT("Target"), false,
                                  UTILITIES::String(), nullptr);
    }
    static ORVANE::Exporter* create() { return new SlowExporter(); }
    int getSourceSelectionMode() override { return s_mode; }
    bool exportDataSet(const UTILITIES::StringList&, const ORVANE::Record&) override
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(s_millisecondsPerRecord.load()));
        // Counted after the delay and never set back here, so a test that compares the count has
        // to zero it first.
        ++s_exported;
        return true;
    }
};

// An importer of N records that reads its last record only once the run was cancelled (or
// after a time-out), as an importer does that checks the flag only between sources.
class LateCancelImporter : public ORVANE::Importer
{
public:
    static inline const UTILITIES::String TYPE_KEY = UTXT("LateCancelTest");
    static inline std::atomic<bool> s_waiting{false};

    LateCancelImporter() : Importer(UTXT("Late cancel test"), TYPE_KEY, &LateCancelImporter::create)
    {
    }
    static ORVANE::Importer* create() { return new LateCancelImporter(); }
    int getSourceSelectionMode() override { return ORVANE::SOURCE_ONE_FILE; }
    bool initDataStorage(ORVANE::DataStorage& storage) override
    {
        ORVANE::ValidatorList validators;
        // One validator for the one column "A"; loadData() accordingly adds records of a single
        // value.
        validators.push_back(
            UTILITIES::createValidator(UTILITIES::Validator::STRING_TYPE, false, {}));
        return storage.setColumns({UTXT("A")}, std::move(validators));
    }
    bool openDataSource(const UTILITIES::String&) override { return true; }
    bool loadData(ORVANE::DataStorage& storage) override
    {
        storage.addRecord({UTXT("first")});
        // Raised after the first record was handed over, so a test that sees the flag can cancel a
        // run that has already begun loading.
        s_waiting = true;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!getProgressHandler()->isCanceled() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        // Reached after a cancel as well as after the time-out; both ways the storage is given two
        // records and the method returns true.
        storage.addRecord({UTXT("last")});
        s_waiting = false;
        return true;
    }
    bool closeDataSource() override { return true; }
};

// The test process's application, on Qt's offscreen platform.
inline void startOffscreenApplication()
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Static, because QApplication keeps references to argc and argv for its whole life. The
    // application is created once per process and reused by later test suites.
    static int argc = 1;
    static char name[] = "gui_tests";
    static char* argv[] = {name, nullptr};
    if (!QApplication::instance())
        new QApplication(argc, argv);
}

// A main window over a project and the settings of a private per-user folder, offscreen.
class MainWindowFixture : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { startOffscreenApplication(); }

    MainWindowFixture()
        : user(folder.native("user")), appData("APPDATA", user), qtSettings("XDG_CONFIG_HOME", user)
    {
        std::filesystem::create_directories(user);
        ORVANE::OrvaneProject::setProgramDirectory(wide(std::string(ORVANE_PROGRAM_DIR) + "/"));
        UTILITIES::initLocalisation(wide(std::string(ORVANE_PROGRAM_DIR) + "/"));
        ORVANE::createImporterPrototypes();
        ORVANE::createExporterPrototypes(false);
        settings = std::make_unique<ORVANE::ProjectSettings>(wide(user));
        configurations = std::make_unique<ORVANE::ProjectSettingsConfiguration>(wide(user));
        project = std::make_unique<ORVANE::OrvaneProject>(settings.get());
        auto scripted = std::make_unique<ScriptedDialogs>();
        // The raw pointer is taken before the move empties the unique_ptr; tests use it to queue
        // answers and read calls.
        dialogs = scripted.get();
        GUI::setFileDialogProvider(std::move(scripted));
    }

    ~MainWindowFixture() override
    {
        // The window goes first because it was given pointers to the project, the settings and the
        // configurations. The language is process-wide, so it is set back for the next test.
        window.reset();
        project.reset();
        GUI::setFileDialogProvider(nullptr);
        UTILITIES::setLanguage(UTXT("English"));
    }

    static void registerTestElements()
    {
        // Built at the first call and kept until the process ends; later calls do nothing. The
        // flag s_declareParameter must therefore be set before that first call to affect this
        // exporter.
        static SlowExporter slow;
        static LateCancelImporter late;
    }

    void setImportValue(const std::string& importer, const std::string& key,
                        const std::string& value)
    {
        settings->setValue(ORVANE::ProjectSettings::IMPORT_SETTINGS, wide(importer), wide(key),
                           wide(value), false);
    }
    void setExportValue(const std::string& exporter, const std::string& key,
                        const std::string& value, bool notify = false)
    {
        // A failed assertion leaves only this helper; the calling test is marked as failed but
        // runs on.
        ASSERT_TRUE(settings->setValue(ORVANE::ProjectSettings::EXPORT_SETTINGS, wide(exporter),
                                       wide(key), wide(value), notify))
            << key;
    }

    GUI::MainWindow& open()
    {
        // Values the window should start with must be stored before this point. A second call
        // builds the new window before the old one is destroyed.
        window =
            std::make_unique<GUI::MainWindow>(project.get(), settings.get(), configurations.get());
        window->show();
        QCoreApplication::processEvents();
        return *window;
    }

    template <typename T> T* child(const char* name)
    {
        T* found = window->findChild<T*>(QString::fromLatin1(name));
        // EXPECT, since ASSERT cannot be used in a function that returns a value. The caller still
        // receives the null pointer.
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    // The order of these fields matters: user is built from folder, and both environment entries
    // from user. Destruction runs backwards, so the settings outlive the project that points to
    // them.
    ScratchFolder folder;
    std::string user;
    ScopedEnvironment appData;
    // Qt's file dialogs keep their history in the user's configuration folder.
    ScopedEnvironment qtSettings;
    ScriptedDialogs* dialogs = nullptr;
    std::unique_ptr<ORVANE::ProjectSettings> settings;
    std::unique_ptr<ORVANE::ProjectSettingsConfiguration> configurations;
    std::unique_ptr<ORVANE::OrvaneProject> project;
    std::unique_ptr<GUI::MainWindow> window;
};
} // namespace TESTING
