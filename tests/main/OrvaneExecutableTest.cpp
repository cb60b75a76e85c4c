/*
 * Starts the built Orvane executable as a child process and checks what its caller can observe:
 * exit status, standard output, standard error and the files left behind. The fixture gives a test
 * its own scratch folder and environment, run() starts the program there, and sampleRun() supplies
 * the arguments of a full import and export, which tests extend or alter. Settings stored in the
 * user folder survive from one run to the next inside a test, so the order of runs matters:
 * several tests store a value first and look for it in a later run. The expected exit statuses are
 * 0 for success, 1 for a run that stops early, 2 for arguments that cannot be parsed and 3 for
 * records that failed.
 */
#include "ProcessResult.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/stat.h>

using TESTING::ProcessResult;
using TESTING::ScopedEnvironment;
using TESTING::ScratchFolder;

namespace
{
// Both macros must be defined before this point. The folder part of ORVANE matters too: tests
// derive the program folder from it and look there for the libraries, language files and
// catalogues.
const std::string ORVANE = ORVANE_EXECUTABLE;
const std::string SAMPLES = ORVANE_SAMPLES_DIR;

using TESTING::readFile;

// Every run gets a fresh per-user folder, no display and English, whatever the caller's language.
class OrvaneExecutable : public ::testing::Test
{
protected:
    // The overrides are members and so last for the whole test, covering every run() in it. A test
    // that needs another value declares its own ScopedEnvironment on top.
    OrvaneExecutable()
        : appData("APPDATA", folder.native("user")), display("DISPLAY", std::nullopt),
          platform("QT_QPA_PLATFORM", std::nullopt), language("LC_ALL", "C.UTF-8")
    {
        // APPDATA already names this folder, but it has to exist before the first run stores
        // settings in it.
        std::filesystem::create_directories(folder.native("user"));
    }

    // Asserts nothing about the outcome, so tests that expect a failure use it as well. With
    // errorToSocket the program's standard error is a socket.
    ProcessResult run(const std::vector<std::string>& args, bool errorToSocket = false)
    {
        return TESTING::runProgram(ORVANE, args, folder.native(), errorToSocket);
    }

    // The sample images in a folder of their own, so that documents are written there.
    void copySampleImages()
    {
        // Call this once per test: copy_file without options throws when the target exists, so a
        // second call would fail on the first image.
        std::filesystem::create_directories(folder.native("images"));
        for (const auto& entry : std::filesystem::directory_iterator(SAMPLES + "/images"))
            std::filesystem::copy_file(entry.path(),
                                       folder.native("images/" + entry.path().filename().string()));
    }

    // Order counts here: a parameter with one dash belongs to the element chosen before it, and
    // one with no element before it is a parse failure. Callers therefore append
    // "--programSettings" and its parameters at the end. The delimiter has to match the one used
    // in the csv file.
    std::vector<std::string> sampleRun(const std::string& csv, const std::string& delimiter)
    {
        return {"--importer=CSV",
                "-dataStorageFormatFile=" + SAMPLES + "/images-format.xml",
                "-tokenDelimiter=" + delimiter,
                "-sourceFile=" + csv,
                "--exporter=ERDAS Apollo Image Manager",
                "-exporterMappingFile=" + SAMPLES + "/images-mapping.xml"};
    }

    // Must stay the first member: members are initialised in declaration order, and the
    // initialiser of appData already calls folder.native(). Destruction runs the other way round,
    // so the folder outlives the overrides that point into it.
    ScratchFolder folder;
    ScopedEnvironment appData;
    ScopedEnvironment display;
    ScopedEnvironment platform;
    ScopedEnvironment language;
};
} // namespace

TEST_F(OrvaneExecutable, HelpPrintsTraceAndUsageAndExitsZeroWithoutDisplay)
{
    const ProcessResult result = run({"--help"});
    EXPECT_EQ(result.status, 0);
    // Defaults inside the program folder (the compression exporter's mapping file) are shown
    // with the folder of this build; the expected text names it "<program folder>".
    std::string out = result.out;
    // The trailing slash keeps a sibling folder whose name merely begins with the same text from
    // matching.
    const std::string programFolder = std::filesystem::path(ORVANE).parent_path().string() + "/";
    // Each search resumes where the last replacement was made. With a program folder of /b/bin/,
    // the text /b/bin/x.xml becomes <program folder>/x.xml, which no longer contains the searched
    // path, so the loop ends.
    for (auto at = out.find(programFolder); at != std::string::npos;
         at = out.find(programFolder, at))
        out.replace(at, programFolder.size(), "<program folder>/");
    // The whole text is compared, so any change to an option, a default or the layout of the help
    // needs the same change in orvane-help.txt.
    EXPECT_EQ(out, readFile(std::string(ORVANE_TEST_DATA_DIR) + "/orvane-help.txt"));
}

TEST_F(OrvaneExecutable, ArgumentsNeverNeedADisplayWhateverPlatformTheEnvironmentNames)
{
    // Replaces the fixture's removal of the variable for this test. DISPLAY stays unset, so a Qt
    // application started with the xcb platform would find no display to connect to.
    ScopedEnvironment x11("QT_QPA_PLATFORM", "xcb");
    const ProcessResult result = run({"--help"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find("Orvane program:\n"), std::string::npos);
}

TEST_F(OrvaneExecutable, ParseFailuresPrintReasonAndUsageAndExitTwo)
{
    // The trace holds what the program prints while it reads the arguments, up to the reason for
    // stopping. It is compared to the letter, so these texts must follow the program's own
    // messages exactly.
    struct Case
    {
        const char* name;
        std::vector<std::string> args;
        std::string trace;
    };
    const Case cases[] = {
        {"unknown importer",
         {"--importer=Nope"},
         "Current Element: --importer=Nope\nCurrent option: importer\nCurrent option value: "
         "Nope\nNo valid impoter selected!"},
        {"parameter without element",
         {"-x=1"},
         "Current Element: -x=1\nParameters can only be provided for the selected importer and "
         "exporter!"},
        {"no dash", {"plain"}, "Current Element: plain\nNo valid option selected, see usage!"},
        {"unknown option",
         {"--bogus=1"},
         "Current Element: --bogus=1\nCurrent option: bogus\nCurrent option value: 1\nNo valid "
         "option selected, see usage!"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const ProcessResult result = run(c.args);
        EXPECT_EQ(result.status, 2);
        // Searching backwards from position 0 can only match at the very start, which makes this a
        // "starts with" test. Joining trace and usage title also shows that nothing is printed
        // between them.
        EXPECT_EQ(result.out.rfind(c.trace + "Orvane program:\n", 0), 0u) << result.out;
    }
}

TEST_F(OrvaneExecutable, BatchRunWritesDocumentsAndKeepsCommandLineSettings)
{
    copySampleImages();
    // The sample list with commas, so that the delimiter given on the command line matters.
    std::string csv = readFile(SAMPLES + "/images.csv");
    // Turns a record such as a.tif;48.15 into a.tif,48.15. This works only while no field of the
    // sample list contains a comma itself.
    for (char& c : csv)
        if (c == ';')
            c = ',';
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the program reads it.
    std::ofstream(folder.native("images.csv")) << csv;

    const ProcessResult result = run(sampleRun(folder.native("images.csv"), ","));
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_EQ(result.out.rfind("Running Orvane in batch mode. See protocol for details!\n", 0), 0u);
    EXPECT_NE(result.out.find("Loading data from data source ...\n"), std::string::npos);
    EXPECT_NE(result.out.find("\nProgram finished.\n\n"), std::string::npos);
    // Without a protocol file the protocol goes to standard error.
    EXPECT_NE(result.err.find(": Export process finished. 3 datasets exported."), std::string::npos)
        << result.err;
    // A document lies beside its image and is named after it with ".xml" added, for example
    // ortho_muenchen.tif.xml.
    for (const char* name : {"ortho_muenchen", "ortho_augsburg", "ortho_landshut"})
        EXPECT_TRUE(std::filesystem::exists(folder.native("images/") + name + ".tif.xml")) << name;

    // This run is given no delimiter, so a comma shown as the current value can only come from the
    // settings the batch run stored.
    const ProcessResult help = run({"--help"});
    EXPECT_NE(help.out.find("      -tokenDelimiter=<"), std::string::npos);
    // Starting at the parameter's own entry skips equal values of earlier parameters. If the entry
    // is missing, at is npos and the next search fails as well, so no ASSERT is needed.
    const auto at = help.out.find("      -tokenDelimiter=<");
    EXPECT_NE(help.out.find("current value: ,\n", at), std::string::npos);
}

// On Linux a socket cannot be opened again through a path such as /dev/stderr. A program that
// reached its standard error that way would lose the protocol here, although it would work with a
// pipe or a file.
TEST_F(OrvaneExecutable, ProtocolReachesStandardErrorAlsoWhenItIsASocket)
{
    copySampleImages();
    const ProcessResult result = run(sampleRun(SAMPLES + "/images.csv", ";"), true);
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_NE(result.err.find(": Export process finished. 3 datasets exported."), std::string::npos)
        << result.err;
}

TEST_F(OrvaneExecutable, RejectedProgramSettingsAndUnreadableSettingsFileAreWarnedAboutOnce)
{
    copySampleImages();
    const std::string absent = folder.native("absent.ini");
    std::vector<std::string> args = sampleRun(SAMPLES + "/images.csv", ";");
    // Covers three kinds of rejection in one run: a settings file that does not exist, a setting
    // name that is unknown and a known setting with a value it does not accept. None of them may
    // stop the export, hence status 0 below.
    args.insert(args.end(), {"--settingsFile=" + absent, "--programSettings", "-noSuchSetting=1",
                             "-protocolMode=9"});
    const ProcessResult result = run(args);
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_NE(result.out.find("\nProgram finished.\n\n"), std::string::npos);
    const std::string warnings[] = {
        "Warning: program setting 'noSuchSetting' is unknown or its value is not valid; it was "
        "ignored.\n",
        "Warning: program setting 'protocolMode' is unknown or its value is not valid; it was "
        "ignored.\n",
        "Warning: the settings file " + absent + " cannot be read; it was ignored.\n"};
    for (const std::string& warning : warnings)
    {
        SCOPED_TRACE(warning);
        const auto at = result.err.find(warning);
        // Has to be an ASSERT: with at equal to npos, at + 1 would wrap to 0 and the check for a
        // second occurrence would search from the start.
        ASSERT_NE(at, std::string::npos) << result.err;
        EXPECT_EQ(result.err.find(warning, at + 1), std::string::npos) << result.err;
    }
}

TEST_F(OrvaneExecutable, CondorClientRunDoesNotStoreSettings)
{
    copySampleImages();
    std::vector<std::string> args = sampleRun(SAMPLES + "/images.csv", ";");
    // The mode 2 given here differs from the 1 expected in the later help, so a stored setting
    // would show up there.
    args.insert(args.end(), {"--programSettings", "-useCondor=true", "-isCondorClient=true",
                             "-protocolMode=2"});
    const ProcessResult result = run(args);
    EXPECT_EQ(result.status, 0) << result.err;
    const ProcessResult help = run({"--help"});
    const auto at = help.out.find("      -protocolMode=<");
    ASSERT_NE(at, std::string::npos);
    // The 17 characters are the 15 of "current value: " plus the digit and the line break, so a
    // value such as 12 does not pass. Only the first value after the parameter's name is compared;
    // a match further down in another entry does not count.
    EXPECT_EQ(help.out.compare(help.out.find("current value: ", at), 17, "current value: 1\n"), 0);
}

TEST_F(OrvaneExecutable, FailedRecordsGiveStatusThreeAndAListThatCanBeImportedAgain)
{
    copySampleImages();
    std::string csv = readFile(SAMPLES + "/images.csv");
    // Two more records whose documents cannot be written: their folder does not exist.
    const std::string extra1 =
        "missing/one.tif;48.15;48.13;11.50;11.52;X;Y;17.05.2010;02.05.2010;14:20:00;02.05.2010;"
        "10:15:00;10:42:30;85;GeoTIFF;DMC\n";
    const std::string extra2 =
        "missing/two.tif;48.15;48.13;11.50;11.52;X;Y;17.05.2010;02.05.2010;14:20:00;02.05.2010;"
        "10:15:00;10:42:30;85;GeoTIFF;DMC\n";
    // Without a final line break the first extra record would be glued to the last sample record.
    // Calling back() requires that the sample list is not empty.
    if (csv.back() != '\n')
        csv += '\n';
    std::ofstream(folder.native("images.csv")) << csv << extra1 << extra2;
    const std::string list = folder.native("failed.csv");

    std::vector<std::string> args = sampleRun(folder.native("images.csv"), ";");
    args.insert(args.end(), {"--programSettings", "-writeListOfFailedDataSets=true",
                             "-filenameForListOfFailedDataSets=" + list});
    const ProcessResult result = run(args);
    // Status 3 tells a run with some failed records apart from a failed import, which ends with 1.
    // The sample records are still in the list, so the run is a mixture of good and bad ones.
    EXPECT_EQ(result.status, 3) << result.out << result.err;
    EXPECT_NE(result.err.find("Exporting list with failed datasets to " + list + "."),
              std::string::npos)
        << result.err;
    // Takes the first line with its line break: for "a;b\nx;y\n" find gives 3 and the header is
    // the 4 characters "a;b\n". The list must be this header and the two failed records, unchanged
    // and in input order, which gives it the form of the file that was imported.
    const std::string header = csv.substr(0, csv.find('\n') + 1);
    EXPECT_EQ(readFile(list), header + extra1 + extra2);
}

// The source is never created, so the import fails. The images need not be copied, because the run
// has to end before the export begins.
TEST_F(OrvaneExecutable, FailedImportSkipsTheExport)
{
    std::vector<std::string> args = sampleRun(folder.native("absent.csv"), ";");
    const ProcessResult result = run(args);
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.out.find("\nProgram interrupted.\n\n"), std::string::npos);
    EXPECT_EQ(result.out.find("Initialising Export ..."), std::string::npos);
}

namespace
{
// A message catalogue holding only its header: no message of the program.
void writeEmptyCatalogue(const std::string& path)
{
    const std::string header = "Content-Type: text/plain; charset=UTF-8\n";
    // The offsets follow from the order of the writes below. Seven words of 4 bytes end at 28,
    // where the table of originals starts; its 8 bytes end at 36, where the table of translations
    // starts; that one ends at 44, where the texts begin. Changing the size of one part means
    // moving all offsets behind it.
    const std::uint32_t words[] = {0x950412de, 0, 1, 28, 36, 0, 44};
    // Both tables hold one pair of length and offset. The original is the empty text at 44, which
    // takes up only its terminating zero, so the translation starts at 45. In a gettext catalogue
    // the translation of the empty text is the header.
    const std::uint32_t original[] = {0, 44};
    const std::uint32_t translated[] = {static_cast<std::uint32_t>(header.size()), 45};
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(words), sizeof words);
    out.write(reinterpret_cast<const char*>(original), sizeof original);
    out.write(reinterpret_cast<const char*>(translated), sizeof translated);
    out.put('\0');
    // Writes the terminating zero too, although the length in the table leaves it out.
    out.write(header.c_str(), static_cast<std::streamsize>(header.size() + 1));
}
} // namespace

TEST_F(OrvaneExecutable, CopiedProgramFolderSpeaksGermanWhateverCataloguesLieBesideItsOwn)
{
    // The executable with what it reads beside it, at a new place.
    const std::filesystem::path built = std::filesystem::path(ORVANE).parent_path();
    const std::string program = folder.native("installed/bin");
    std::filesystem::create_directories(program);
    // Every library lies beside the program: none is found through the build folder.
    for (const auto& entry : std::filesystem::directory_iterator(built))
        if (entry.path().extension() == ".so")
            std::filesystem::copy_file(entry.path(),
                                       program + "/" + entry.path().filename().string());
    // copy_file carries the permissions over, so the copied program can still be executed.
    for (const char* name : {"Orvane", "languageConfig.xml"})
        std::filesystem::copy_file(built / name, program + "/" + name);
    std::filesystem::copy(built / "Localisation", program + "/Localisation",
                          std::filesystem::copy_options::recursive);
    const std::string protocol = folder.native("protocol.txt");
    // This file is never created: the message about the failed opening is the text whose language
    // is checked, and it also gives the status 1 expected below.
    const std::string source = folder.native("absent.csv");
    const std::vector<std::string> args = {"--importer=CSV",
                                           "-dataStorageFormatFile=" + SAMPLES +
                                               "/images-format.xml",
                                           "-sourceFile=" + source,
                                           "--programSettings",
                                           "-language=Deutsch",
                                           "-useExternalFileForProtocol=true",
                                           "-filenameOfExternalProtocol=" + protocol};
    const std::string expected = "Datenquelle " + source + " kann nicht geöffnet werden.";

    const std::string catalogues = program + "/Localisation/de_DE/LC_MESSAGES/";
    // The path Localisation/de_DE/LC_MESSAGES/aaa.mo below the program folder, written as a single
    // file name with # in place of each slash.
    const std::string flattened = program + "/Localisation#de_DE#LC_MESSAGES#aaa.mo";
    struct Case
    {
        const char* name;
        std::function<void()> prepare;
    };
    // The cases build on one another and must keep this order. A catalogue written by one case
    // stays for those after it, so the last case prepares nothing and starts with what the third
    // run left behind.
    const Case cases[] = {
        {"own catalogue only", [] {}},
        {"a catalogue that sorts first", [&] { writeEmptyCatalogue(catalogues + "ApolloLib.mo"); }},
        {"a flattened catalogue beside the program", [&] { writeEmptyCatalogue(flattened); }},
        {"the unpacked catalogue at the next start", [] {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        c.prepare();
        // Otherwise the protocol of the previous case could satisfy the check below. In the first
        // case there is no file yet, which remove() accepts without an error.
        std::filesystem::remove(protocol);
        // run() would start the program in the build folder, so the copy is started directly.
        const ProcessResult result =
            TESTING::runProgram(program + "/Orvane", args, folder.native());
        EXPECT_EQ(result.status, 1) << result.out << result.err;
        EXPECT_NE(result.out.find("Datenquelle wird geöffnet ..."), std::string::npos)
            << result.out;
        EXPECT_NE(readFile(protocol).find(expected), std::string::npos) << readFile(protocol);
    }
    // The third case wrote this catalogue only under its flattened name beside the program, so
    // finding it here shows that the program unpacked it into the language folder.
    EXPECT_TRUE(std::filesystem::is_regular_file(catalogues + "aaa.mo"));
}

TEST_F(OrvaneExecutable, RejectedPathOfTheChosenElementsWarnsAndStopsBeforeTheImport)
{
    copySampleImages();
    // A first run stores a valid format definition and mapping in the user's settings.
    ASSERT_EQ(run(sampleRun(SAMPLES + "/images.csv", ";")).status, 0);

    struct Case
    {
        const char* name;
        std::string parameter;
        std::string value;
    };
    const Case cases[] = {
        {"format definition", "dataStorageFormatFile", "/nonexistent/typo.xml"},
        {"mapping file", "exporterMappingFile", folder.native("missing-mapping.xml")},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = sampleRun(SAMPLES + "/images.csv", ";");
        // Swaps the whole argument for the parameter under test and leaves the others valid. The
        // prefix includes the "=", so a longer parameter name that begins the same way is not
        // touched.
        for (std::string& argument : args)
            if (argument.rfind("-" + c.parameter + "=", 0) == 0)
                argument = "-" + c.parameter + "=" + c.value;
        const ProcessResult result = run(args);
        // The first run left a valid value in the settings. Status 1 shows that the program does
        // not quietly fall back to it when the value on the command line is rejected.
        EXPECT_EQ(result.status, 1) << result.out << result.err;
        const std::string warning = "Warning: the value '" + c.value + "' of parameter '" +
                                    c.parameter + "' is not valid: ";
        const auto at = result.err.find(warning);
        ASSERT_NE(at, std::string::npos) << result.err;
        // The validator's reason follows on the same line.
        EXPECT_GT(result.err.find('\n', at), at + warning.size()) << result.err;
        // Neither the start message of the import nor its result may appear, so the run ended
        // before any data was read.
        EXPECT_EQ(result.out.find("Loading data from data source ..."), std::string::npos)
            << result.out;
        EXPECT_EQ(result.err.find("data sets read and validated"), std::string::npos) << result.err;
        EXPECT_NE(result.out.find("\nProgram interrupted.\n\n"), std::string::npos);
    }
}

TEST_F(OrvaneExecutable, StoredPathMissingAtOneStartStaysInTheSettingsFile)
{
    copySampleImages();
    // A copy in the scratch folder, because the test moves the file away and back, which must not
    // happen to the shared sample.
    const std::string mapping = folder.native("mapping.xml");
    std::filesystem::copy_file(SAMPLES + "/images-mapping.xml", mapping);
    std::vector<std::string> args = sampleRun(SAMPLES + "/images.csv", ";");
    for (std::string& argument : args)
        if (argument.rfind("-exporterMappingFile=", 0) == 0)
            argument = "-exporterMappingFile=" + mapping;
    ASSERT_EQ(run(args).status, 0);
    const std::string settingsFile = folder.native("user/Orvane/Orvane.ini");
    ASSERT_NE(readFile(settingsFile).find(mapping), std::string::npos);

    // The mapping is away for one run that does not name it.
    std::filesystem::rename(mapping, mapping + ".away");
    // Names only the elements and the source. The format definition and the mapping have to come
    // from the settings stored by the first run.
    const ProcessResult result = run({"--importer=CSV", "-sourceFile=" + SAMPLES + "/images.csv",
                                      "--exporter=ERDAS Apollo Image Manager"});
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_NE(result.err.find("File " + mapping + " cannot be read!"), std::string::npos)
        << result.err;
    // The failed run may write the settings back, and the path must survive that even though its
    // file was missing at the time.
    EXPECT_NE(readFile(settingsFile).find(mapping), std::string::npos) << readFile(settingsFile);

    // Back in place, the stored path serves the next run.
    std::filesystem::rename(mapping + ".away", mapping);
    EXPECT_EQ(run({"--importer=CSV", "-sourceFile=" + SAMPLES + "/images.csv",
                   "--exporter=ERDAS Apollo Image Manager"})
                  .status,
              0);
}

TEST_F(OrvaneExecutable, ProtocolFileThatCannotBeWrittenGoesToStandardErrorWithItsReason)
{
    copySampleImages();
    struct Case
    {
        const char* name;
        std::string file;
        std::string reason;
    };
    const Case cases[] = {
        {"missing folder", folder.native("no/such/folder/protocol.txt"),
         "No such file or directory"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = sampleRun(SAMPLES + "/images.csv", ";");
        args.insert(args.end(), {"--programSettings", "-useExternalFileForProtocol=true",
                                 "-filenameOfExternalProtocol=" + c.file});
        const ProcessResult result = run(args);
        EXPECT_EQ(result.status, 0) << result.out << result.err;
        // The reason is the system's own error text. It is in English because the fixture sets
        // LC_ALL to C.UTF-8.
        const std::string line = "The protocol file " + c.file + " cannot be written: " + c.reason +
                                 ". The protocol goes to standard error.\n";
        const auto at = result.err.find(line);
        ASSERT_NE(at, std::string::npos) << result.err;
        EXPECT_EQ(result.err.find(line, at + 1), std::string::npos) << result.err;
        // Searching from at requires the protocol to follow the notice, so the notice alone is not
        // enough.
        EXPECT_NE(result.err.find(": Export process finished. 3 datasets exported.", at),
                  std::string::npos)
            << result.err;
    }
}

TEST_F(OrvaneExecutable, IncompleteImagingEnvironmentIsWrittenToTheProtocol)
{
    copySampleImages();
    // PROJ looks in the user's data folder too.
    std::filesystem::create_directories(folder.native("home"));
    // Keeps a proj.db in the real home folder from standing in for the one a case takes away.
    ScopedEnvironment home("HOME", folder.native("home"));
    std::filesystem::create_directories(folder.native("no-database"));
    folder.write("not-sqlite/proj.db", "no SQLite database");
    // GDAL_SKIP names drivers that GDAL leaves out, and PROJ_DATA is where PROJ looks for proj.db.
    // The last two cases differ in that one folder holds no database at all, while the other holds
    // a file of the right name that is not a database.
    const struct
    {
        const char* name;
        const char* variable;
        std::string value;
        const char* line;
    } cases[] = {
        {"driver skipped", "GDAL_SKIP", "HFA", "Dll GDAL driver HFA was not found\n"},
        {"no PROJ database", "PROJ_DATA", folder.native("no-database"),
         "Dll PROJ EPSG database was not found\n"},
        {"PROJ database no SQLite file", "PROJ_DATA", folder.native("not-sqlite"),
         "Dll PROJ EPSG database was not found\n"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Lives for one pass of the loop, so only one piece is missing at a time.
        ScopedEnvironment missing(c.variable, c.value);
        const ProcessResult result = run(sampleRun(SAMPLES + "/images.csv", ";"));
        EXPECT_EQ(result.status, 0) << result.out << result.err;
        EXPECT_NE(result.err.find(c.line), std::string::npos) << result.err;
        // Equal positions mean that the first line beginning with "Dll " is the expected one, so
        // no other piece was reported ahead of it.
        EXPECT_EQ(result.err.find("Dll "), result.err.find(c.line)) << "one piece missing";
    }
}

TEST_F(OrvaneExecutable, ABatchRunSaysNothingInQtsName)
{
    // Qt remarks on a missing runtime folder when it starts, so removing the variable would make
    // an unwanted start visible.
    ScopedEnvironment runtime("XDG_RUNTIME_DIR", std::nullopt);
    const ProcessResult help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");

    // Qt does not start for a batch run: even at the debug level the protocol holds no line in
    // its name, such as a remark on a missing runtime folder.
    copySampleImages();
    const std::string protocol = folder.native("protocol.txt");
    std::vector<std::string> args = sampleRun(SAMPLES + "/images.csv", ";");
    args.insert(args.end(),
                {"--programSettings", "-protocolMode=3", "-useExternalFileForProtocol=true",
                 "-filenameOfExternalProtocol=" + protocol});
    const ProcessResult result = run(args);
    EXPECT_EQ(result.status, 0) << result.err;
    // The protocol goes to a file in this run, so nothing at all may be left on standard error.
    EXPECT_EQ(result.err, "");
    const std::string text = readFile(protocol);
    // Shows first that the protocol was really written; in an empty text the three searches below
    // would find nothing and prove nothing.
    EXPECT_NE(text.find("Export process finished."), std::string::npos) << text;
    EXPECT_EQ(text.find(": Qt"), std::string::npos) << text;
    EXPECT_EQ(text.find("QStandardPaths"), std::string::npos) << text;
    EXPECT_EQ(text.find("XDG_RUNTIME_DIR"), std::string::npos) << text;
}

namespace
{
// What the dynamic loader opened for a run, from its own log (LD_DEBUG=files).
std::string loadedFiles(const std::string& logPrefix)
{
    std::string log;
    const std::filesystem::path prefix(logPrefix);
    for (const auto& entry : std::filesystem::directory_iterator(prefix.parent_path()))
        if (entry.path().filename().string().rfind(prefix.filename().string(), 0) == 0)
            log += readFile(entry.path().string());
    return log;
}
} // namespace

TEST_F(OrvaneExecutable, HelpAndBatchRunsWithoutScriptsLoadNeitherQtNorTheWindowNorPython)
{
    copySampleImages();
    const struct
    {
        const char* name;
        std::vector<std::string> args;
        int status;
    } cases[] = {
        {"help", {"--help"}, 0},
        {"batch", sampleRun(SAMPLES + "/images.csv", ";"), 0},
        {"importer only",
         {"--importer=File/Dir", "-Format=DIRECTORY", "-DirOnly=false",
          "-sourceFile=" + folder.native("images")},
         1},
    };
    int index = 0;
    for (const auto& c : cases)
    {
        // A prefix of its own for each case keeps the logs of earlier runs out of the search.
        const std::string prefix = folder.native("loader-" + std::to_string(index++) + ".log");
        // Declared outside the block so that the result outlives the two overrides, which apply to
        // this one run only.
        ProcessResult result;
        {
            ScopedEnvironment debug("LD_DEBUG", std::string("files"));
            ScopedEnvironment output("LD_DEBUG_OUTPUT", prefix);
            result = run(c.args);
        }
        EXPECT_EQ(result.status, c.status) << c.name << result.err;
        const std::string log = loadedFiles(prefix);
        // The log names the program's own libraries: it was written.
        EXPECT_NE(log.find("libimgjobs.so"), std::string::npos) << c.name;
        // These names carry no version or file ending, so any version of a library counts as
        // loaded.
        for (const char* library :
             {"libQt6Core", "libQt6Gui", "libQt6Widgets", "libOrvaneWindow", "libpython3"})
            EXPECT_EQ(log.find(library), std::string::npos) << c.name << ": " << library;
    }
}

TEST_F(OrvaneExecutable, WindowWithoutDisplayEndsWithOneLineNamingHelp)
{
    // The fixture removes only DISPLAY. With a Wayland session still named in the environment, Qt
    // could open a window there.
    ScopedEnvironment wayland("WAYLAND_DISPLAY", std::nullopt);
    const ProcessResult result = run({});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    // One line break means one line: the message must not be accompanied by output from Qt or by
    // the usage text.
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_NE(result.err.find("--help"), std::string::npos) << result.err;
}

TEST_F(OrvaneExecutable, FailedWriteBackOfTheSettingsIsReportedOnce)
{
    // A folder where the settings file should be: it can be neither read nor replaced.
    std::filesystem::create_directories(folder.native("user/Orvane/Orvane.ini"));
    // The source does not exist either, so status 1 says nothing about the settings. The report on
    // standard error is what counts here.
    const ProcessResult result = run({"--importer=CSV", "-sourceFile=" + folder.native("a.csv")});
    EXPECT_EQ(result.status, 1);
    const std::string report =
        "File " + folder.native("user/Orvane/Orvane.ini") + " cannot be written.";
    const auto at = result.err.find(report);
    ASSERT_NE(at, std::string::npos) << result.err;
    EXPECT_EQ(result.err.find(report, at + 1), std::string::npos) << result.err;
}

TEST_F(OrvaneExecutable, InvalidConfigurationsFileIsReportedOnTheConsoleAndInTheProtocol)
{
    const std::string configurations = folder.native("user/Orvane/OrvaneConfig.ini");
    std::filesystem::create_directories(folder.native("user/Orvane"));
    // The content is deliberately not a valid configurations file. The temporary stream closes it
    // before the program starts.
    std::ofstream(configurations) << "<not a configurations file";
    const std::string protocol = folder.native("protocol.txt");
    // With an external protocol file, console and protocol are two separate places, and the
    // message has to reach both.
    const ProcessResult result =
        run({"--importer=CSV", "-sourceFile=" + folder.native("a.csv"), "--programSettings",
             "-useExternalFileForProtocol=true", "-filenameOfExternalProtocol=" + protocol});
    EXPECT_EQ(result.status, 1);
    const std::string message =
        "The settings configurations file " + configurations + " is not valid and is ignored.";
    const auto at = result.err.find(message);
    ASSERT_NE(at, std::string::npos) << result.err;
    EXPECT_EQ(result.err.find(message, at + 1), std::string::npos) << result.err;
    EXPECT_NE(readFile(protocol).find(message), std::string::npos) << readFile(protocol);
    // The copy the message names is there.
    const auto copied = result.err.find("It was copied to ", at);
    ASSERT_NE(copied, std::string::npos) << result.err;
    // "It was copied to " has 17 characters, so the path starts at copied + 17 and ends with
    // ".bak". With copied at 100 and ".bak" at 150 the length is 150 + 4 - 117 = 37.
    const std::string copy =
        result.err.substr(copied + 17, result.err.find(".bak", copied) + 4 - (copied + 17));
    EXPECT_TRUE(std::filesystem::is_regular_file(copy)) << copy;
}

// Opening a named pipe for reading normally waits until someone opens it for writing, which nobody
// does here. The program must therefore recognise the pipe instead of simply opening it.
TEST_F(OrvaneExecutable, NamedPipeAsSourceIsRefusedAtOnce)
{
    const std::string pipe = folder.native("source.csv");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // The steady clock is not affected when the system time is changed during the run.
    const auto start = std::chrono::steady_clock::now();
    const ProcessResult result =
        run({"--importer=CSV", "-dataStorageFormatFile=" + SAMPLES + "/images-format.xml",
             "-sourceFile=" + pipe});
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("Data source " + pipe + " cannot be opened."), std::string::npos)
        << result.err;
}
