// The main window's import worker against the run controller's import on the same CSV file,
// each in a child process of its own, and the protocol view against a protocol file: time, peak
// memory and the longest time the window's event loop was away.
// Usage: bench_main_window_run [csv lines, default 1000000] [protocol lines, default 100000]
#include "BenchSupport.h"
#include "core/Importer.h"
#include "core/OrvaneProject.h"
#include "core/ProjectSettings.h"
#include "core/ProjectSettingsConfiguration.h"
#include "exporters/ExporterPrototypes.h"
#include "gui/DataSourceChooser.h"
#include "gui/MainWindow.h"
#include "importers/ImporterPrototypes.h"
#include "utilities/ProtocolFile.h"
#include "utilities/StringHelpers.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

namespace
{
using UTILITIES::String;

String wide(const std::string& text) { return UTILITIES::narrowToWide(text); }

// The result one child hands to the parent through a text file. fileProtocol and plainImport run
// no event loop, so largestGapMs and lateMs stay 0 for them.
struct Figures
{
    double seconds = 0;
    double largestGapMs = 0;
    double lateMs = 0;
    long count = 0;
};

// The temporary stream closes at the end of the statement, so the file is complete before the
// child returns. The blanks matter: readFigures splits the four numbers at them, and both
// functions have to keep the same order of fields.
void writeFigures(const std::string& path, const Figures& figures)
{
    std::ofstream(path) << figures.seconds << ' ' << figures.largestGapMs << ' ' << figures.lateMs
                        << ' ' << figures.count << '\n';
}

// A file that is absent or cut short makes the extraction fail without an exception, and the
// fields not read come back as 0.
Figures readFigures(const std::string& path)
{
    Figures figures;
    std::ifstream(path) >> figures.seconds >> figures.largestGapMs >> figures.lateMs >>
        figures.count;
    return figures;
}

// Answers the window's file questions with one preset path, so that a click on the open button
// needs no user. The three kinds of question get the same answer, whatever title or filter is
// passed in.
struct OneFile : GUI::FileDialogProvider
{
    QString file;
    QString openFileName(const QString&, const QString&, const QString&) override { return file; }
    QStringList openFileNames(const QString&, const QString&, const QString&) override
    {
        return {file};
    }
    QStringList existingDirectories(const QString&, const QString&) override { return {file}; }
};

// The program's set-up for a window or a run in this process.
struct Program
{
    // The settings have to exist before the project, which is handed a raw pointer to them.
    explicit Program(const std::string& user)
    {
        ORVANE::createImporterPrototypes();
        ORVANE::createExporterPrototypes(false);
        settings = std::make_unique<ORVANE::ProjectSettings>(wide(user));
        configurations = std::make_unique<ORVANE::ProjectSettingsConfiguration>(wide(user));
        project = std::make_unique<ORVANE::OrvaneProject>(settings.get());
    }
    // The order of these members counts: they are destroyed from last to first, so the project
    // goes before the settings it was given a pointer to.
    std::unique_ptr<ORVANE::ProjectSettings> settings;
    std::unique_ptr<ORVANE::ProjectSettingsConfiguration> configurations;
    std::unique_ptr<ORVANE::OrvaneProject> project;
};

// Runs the event loop until done() holds, measuring the longest pause between 10 ms ticks.
double loopUntil(const std::function<bool()>& done)
{
    QElapsedTimer clock;
    clock.start();
    // Starting from 0 makes the wait for the first tick count as a pause as well.
    qint64 last = 0;
    qint64 largest = 0;
    QTimer ticker;
    ticker.setInterval(10);
    // Ticks at 10, 20 and 95 ms give pauses of 10, 10 and 75 ms, so 75 is the result. An idle loop
    // therefore shows about 10 ms, the interval itself, and not 0.
    QObject::connect(&ticker, &QTimer::timeout,
                     [&]
                     {
                         const qint64 now = clock.elapsed();
                         largest = std::max(largest, now - last);
                         last = now;
                     });
    ticker.start();
    // done() is asked before each round of events. If it holds at once, no event is handled and
    // the result is 0. Otherwise the ticker keeps waking the loop, so done() is asked again even
    // when nothing else happens in the window.
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    return static_cast<double>(largest);
}

// Imports the way a user would, by a click on the window's button, and then keeps the event loop
// turning until the window is no longer busy. Needs the format.xml and the CSV file that writeCsv
// made. The record count shows whether the import really took place.
int windowImport(const std::string& folder, const std::string& csv, const std::string& result)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // QApplication keeps references to argc and argv, so both have to live as long as the
    // application object. The name is a writable array because argv holds non-const pointers.
    int argc = 1;
    char name[] = "bench";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    Program program(folder + "/user-window");
    program.settings->setValue(L"importSettings", L"CSV", L"dataStorageFormatFile",
                               wide(folder + "/format.xml"), false);
    auto dialogs = std::make_unique<OneFile>();
    // The path has to be set before the move below, after which the local pointer is empty.
    dialogs->file = QString::fromStdString(csv);
    GUI::setFileDialogProvider(std::move(dialogs));
    GUI::MainWindow window(program.project.get(), program.settings.get(),
                           program.configurations.get());
    window.show();
    // Handles the events that showing the window has queued, so that they don't fall into the
    // measured time.
    QCoreApplication::processEvents();
    // click() calls the connected slots before it returns, so their time is part of the seconds.
    // The pauses are measured from the start of loopUntil, after click() has returned.
    const auto start = std::chrono::steady_clock::now();
    window.findChild<QPushButton*>("pB_OpenDataSource")->click();
    Figures figures;
    figures.largestGapMs = loopUntil([&] { return !window.isBusy(); });
    figures.seconds = BENCH::secondsSince(start);
    figures.count = static_cast<long>(program.project->getDataStorage().getRecordCount());
    writeFigures(result, figures);
    return 0;
}

// The baseline for windowImport: the same CSV file and the same format file, but no application
// object and no window. The importer is chosen before the clock starts, so the time covers
// importData alone.
int plainImport(const std::string& folder, const std::string& csv, const std::string& result)
{
    Program program(folder + "/user-plain");
    program.settings->setValue(L"importSettings", L"CSV", L"dataStorageFormatFile",
                               wide(folder + "/format.xml"), false);
    program.project->setImporter(ORVANE::createImporter(L"CSV"));
    const auto start = std::chrono::steady_clock::now();
    program.project->importData({{L"sourceFile", wide(csv)}});
    Figures figures;
    figures.seconds = BENCH::secondsSince(start);
    figures.count = static_cast<long>(program.project->getDataStorage().getRecordCount());
    writeFigures(result, figures);
    return 0;
}

// Writes the lines from a second thread while this one runs the event loop, as the view can only
// take up text while events are handled. The run ends when the view's document holds as many
// blocks as lines were written.
int viewProtocol(const std::string& folder, long lines, const std::string& result)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    int argc = 1;
    char name[] = "bench";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    Program program(folder + "/user-view");
    GUI::MainWindow window(program.project.get(), program.settings.get(),
                           program.configurations.get());
    window.show();
    QCoreApplication::processEvents();
    auto* view = window.findChild<QTextBrowser*>("tB_Protocol");
    // Drops whatever the window's start has put into the view, which would otherwise count towards
    // the blocks waited for.
    view->clear();
    UTILITIES::Protocol* protocol = program.project->getProtocol();
    std::atomic<bool> written{false};
    std::chrono::steady_clock::time_point lastLine;
    const auto start = std::chrono::steady_clock::now();
    std::thread writer(
        [&]
        {
            for (long i = 0; i < lines; ++i)
                protocol->writeLine(L"protocol line " + std::to_wstring(i), 1);
            // Set before the atomic flag, and read by the main thread only after it has seen the
            // flag, so this plain variable needs no lock. Swapping the two lines would make it a
            // data race.
            lastLine = std::chrono::steady_clock::now();
            written = true;
        });
    Figures figures;
    // The flag is tested first, so the blocks are not counted while lines are still being written.
    // There is no time limit: the view has to reach the number of lines for the child to end.
    figures.largestGapMs =
        loopUntil([&] { return written && view->document()->blockCount() >= lines; });
    figures.seconds = BENCH::secondsSince(start);
    // How long the view lagged behind the writer: a last line written at 800 ms and a document
    // found complete at 1100 ms give 300.
    figures.lateMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - lastLine)
            .count();
    // The thread must be joined before it goes out of scope, since destroying a joinable
    // std::thread ends the program. It also uses locals of this function by reference.
    writer.join();
    figures.count = view->document()->blockCount();
    writeFigures(result, figures);
    return 0;
}

// The baseline for viewProtocol: the same texts with the same second argument, written to a file
// from one thread. The clock stops when the last writeLine returns; opening the file is not in the
// time.
int fileProtocol(const std::string& folder, long lines, const std::string& result)
{
    UTILITIES::ProtocolFile protocol;
    protocol.open(wide(folder + "/protocol.txt"));
    const auto start = std::chrono::steady_clock::now();
    for (long i = 0; i < lines; ++i)
        protocol.writeLine(L"protocol line " + std::to_wstring(i), 1);
    Figures figures;
    figures.seconds = BENCH::secondsSince(start);
    figures.count = lines;
    writeFigures(result, figures);
    return 0;
}

void writeCsv(const std::string& folder, long lines)
{
    std::ofstream(folder + "/format.xml")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<CSVInputXML>\n"
           "<spalte><name>name</name><optional>false</optional><datentyp><string/></datentyp>"
           "</spalte>\n<spalte><name>id</name><optional>false</optional><datentyp><integer/>"
           "</datentyp></spalte>\n<spalte><name>remark</name><optional>true</optional><datentyp>"
           "<string/></datentyp></spalte>\n</CSVInputXML>\n";
    std::ofstream csv(folder + "/source.csv");
    csv << "name;id;remark\n";
    for (long i = 0; i < lines; ++i)
        csv << "image_" << i << ".tif;" << i << ";Aufnahme Nr. " << i << '\n';
}
} // namespace

int main(int argc, char** argv)
{
    const long lines = argc > 1 ? std::atol(argv[1]) : 1000000;
    const long protocolLines = argc > 2 ? std::atol(argv[2]) : 100000;
    BENCH::BenchFolder folder;
    if (folder.path().empty())
        return 1;
    ::setenv("APPDATA", folder.path().c_str(), 1);
    writeCsv(folder.path(), lines);
    const std::string csv = folder.path() + "/source.csv";
    // The children share this one file and run one after the other, so each result has to be read
    // before the next child is started.
    const std::string figuresFile = folder.path() + "/figures.txt";

    const BENCH::Usage plainUsage =
        BENCH::runChild([&] { return plainImport(folder.path(), csv, figuresFile); });
    const Figures plain = readFigures(figuresFile);
    const BENCH::Usage windowUsage =
        BENCH::runChild([&] { return windowImport(folder.path(), csv, figuresFile); });
    const Figures window = readFigures(figuresFile);
    std::printf("CSV import of %ld lines\n", lines);
    std::printf("  OrvaneProject::importData: %.2f s, %ld records, peak %.0f MiB\n", plain.seconds,
                plain.count, plainUsage.peakMiB);
    std::printf("  main window worker:        %.2f s, %ld records, peak %.0f MiB, largest "
                "event-loop gap %.0f ms (target < 100)\n",
                window.seconds, window.count, windowUsage.peakMiB, window.largestGapMs);
    // The lower bound of 0.001 keeps a baseline too short to measure from causing a division by
    // zero. A window time of 2.3 s against 2.0 s gives 1.15, just within the target.
    std::printf("  ratio (window / plain): %.2fx time (target <= 1.15), %.2fx peak memory\n",
                window.seconds / std::max(plain.seconds, 0.001),
                windowUsage.peakMiB / std::max(plainUsage.peakMiB, 0.001));

    const BENCH::Usage fileUsage =
        BENCH::runChild([&] { return fileProtocol(folder.path(), protocolLines, figuresFile); });
    const Figures file = readFigures(figuresFile);
    const BENCH::Usage viewUsage =
        BENCH::runChild([&] { return viewProtocol(folder.path(), protocolLines, figuresFile); });
    const Figures view = readFigures(figuresFile);
    std::printf("Protocol of %ld lines\n", protocolLines);
    std::printf("  ProtocolFile:  %.2f s, peak %.0f MiB\n", file.seconds, fileUsage.peakMiB);
    std::printf("  protocol view: %.2f s, %ld lines shown, complete %.0f ms after the last line "
                "(target < 1000), largest event-loop gap %.0f ms (target < 100), peak %.0f MiB\n",
                view.seconds, view.count, view.lateMs, view.largestGapMs, viewUsage.peakMiB);
    std::printf("  ratio (view / file): %.2fx time\n",
                view.seconds / std::max(file.seconds, 0.001));
    // The targets are only printed; missing one does not change the exit status.
    return 0;
}
