/*
 * Runs the batch exporter from end to end: settings with titles, programs, scripts, types and
 * filters become commands, and each record fills the placeholders of their Python scripts. The
 * fixture gives the exporter a recording protocol; scripts write lines starting with "R=" to it,
 * and the tests compare these lines with what they expect. A run and its records are judged apart:
 * exportData can return true although hadFailedRecords reports a failure. Protocol lines gather
 * until a test clears them, so tests with several cases clear them before each one.
 */
#include "exporters/ExporterBatch.h"

#include "exporters/ExporterPrototypes.h"
#include "imgjobs/BatchProgramFactory.h"
#include "support/ImagineSwitch.h"
#include "support/RasterFixture.h"
#include "support/RecordingProtocol.h"
#include "support/ScratchFolder.h"
#include "utilities/ProgressHandler.h"
#include "utilities/Settings.h"
#include "utilities/StringHelpers.h"
#include "utilities/Validator.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace ORVANE;
using TESTING::ImagineSwitch;
using TESTING::RecordingProtocol;
using TESTING::ScopedEnvironment;
using TESTING::ScratchFolder;
using UTILITIES::String;
using UTILITIES::StringList;

namespace
{
String wide(const std::string& text) { return UTILITIES::narrowToWide(text); }

// One command as the tests write it. Its fields end up as one entry in each of the five lists of
// the settings.
struct Command
{
    std::string title;
    std::string program;
    std::string script;
    std::string type;
    std::string filter;
};

class BatchExport : public ::testing::Test
{
protected:
    BatchExport()
        : path("PATH", std::string(ORVANE_STANDIN_DIR) + ":" + std::getenv("PATH")),
          log("ORVANE_LOG_FILE", folder.native("log.txt")),
          failOn("ORVANE_LOG_FAIL_ON", std::nullopt)
    {
        // The exporter gets the addresses of fixture members, which have to outlive it.
        exporter.setProtocol(&protocol);
        exporter.setProgressHandler(&progress);
    }

    void configure(const std::vector<Command>& commands)
    {
        std::string titles, programs, scripts, types, filters;
        for (std::size_t i = 0; i < commands.size(); ++i)
        {
            // The separator is added even around empty fields, so the five lists keep the same
            // length. Two commands with the types "Extern" and "" give "Extern§§§".
            const std::string separator = i == 0 ? "" : "§§§";
            titles += separator + commands[i].title;
            programs += separator + commands[i].program;
            scripts += separator + commands[i].script;
            types += separator + commands[i].type;
            filters += separator + commands[i].filter;
        }
        setLists(titles, programs, scripts, types, filters);
    }

    void setLists(const std::string& titles, const std::string& programs,
                  const std::string& scripts, const std::string& types, const std::string& filters)
    {
        // The lists are changed in a copy of the settings and handed over together, so the
        // exporter never sees titles from the new set beside scripts from the old one. Messages
        // about the lists or templates therefore appear during this call, before an export runs.
        UTILITIES::Settings settings(exporter.getSettings());
        ASSERT_TRUE(settings.setValue(ExporterBatch::BATCHCOMMAND_TITLE, wide(titles), true));
        ASSERT_TRUE(settings.setValue(ExporterBatch::BATCH_COMMAND, wide(programs), true));
        ASSERT_TRUE(settings.setValue(ExporterBatch::BATCH_PARAMETERS, wide(scripts), true));
        ASSERT_TRUE(settings.setValue(ExporterBatch::BATCH_TYPE, wide(types), true));
        ASSERT_TRUE(settings.setValue(ExporterBatch::DIR_FILTER, wide(filters), true));
        exporter.setSettings(settings);
    }

    // One script run by an "Extern" command without program (its scripts collect nothing).
    void configureScript(const std::string& script)
    {
        configure({{"t", "", script, "Extern", ""}});
    }

    // Exports the rows; columns are named like the export elements.
    bool exportRows(const std::vector<std::string>& columns,
                    const std::vector<std::vector<std::string>>& rows)
    {
        StringList names;
        ValidatorList validators;
        for (const auto& column : columns)
        {
            names.push_back(wide(column));
            validators.push_back(
                UTILITIES::createValidator(UTILITIES::Validator::STRING_TYPE, true, {}));
        }
        // Tests call this function in a loop and expect results only for their latest rows, so
        // they rely on setting the columns to drop the rows of the call before.
        storage.setColumns(names, std::move(validators));
        for (const auto& row : rows)
        {
            StringList values;
            for (const auto& value : row)
                values.push_back(wide(value));
            EXPECT_TRUE(storage.addRecord(values));
        }
        storage.setImportComplete(true);
        // The result is that of the whole run. A failed record does not make it false;
        // hadFailedRecords tells about those.
        return exporter.exportData({}, storage);
    }

    // Picks out what the scripts wrote from the other protocol lines, which is why the test
    // scripts start their output with "R=".
    std::vector<std::string> results() const { return protocol.textsStartingWith("R="); }

    // The order of these members matters: log takes its path from folder while it is initialised,
    // and the exporter, declared after protocol and progress, is destroyed before them.
    ScratchFolder folder;
    ScopedEnvironment path;
    ScopedEnvironment log;
    ScopedEnvironment failOn;
    RecordingProtocol protocol;
    UTILITIES::ProgressHandler progress;
    ExporterBatch exporter;
    DataStorage storage;
};

const std::string PARSE_FAILED =
    "Fehler beim analysieren der Batchparameter (Nutzervariablen fehlerhaft)";
} // namespace

TEST_F(BatchExport, FilePlaceholdersGiveThePartsOfThePath)
{
    // One path, the attribute asked for and the text that the placeholder should become.
    struct Case
    {
        std::string value;
        std::string attribute;
        std::string expected;
    };
    // Both separators are understood, whatever the platform: the Windows path is split at its
    // backslashes. PATH keeps the drive and the last separator, NAMEBASE drops the extension, and
    // EXT comes without its dot. A path without a drive letter gives an empty DRIVE and no error.
    const std::vector<Case> cases = {
        {"/data/img.tif", "PATH", "/data/"},      {"/data/img.tif", "DRIVE", ""},
        {"/data/img.tif", "NAME", "img.tif"},     {"/data/img.tif", "NAMEBASE", "img"},
        {"/data/img.tif", "EXT", "tif"},          {"C:\\data\\img.tif", "PATH", "C:\\data\\"},
        {"C:\\data\\img.tif", "DRIVE", "C:"},     {"C:\\data\\img.tif", "NAME", "img.tif"},
        {"C:\\data\\img.tif", "NAMEBASE", "img"}, {"C:\\data\\img.tif", "EXT", "tif"},
    };
    for (const Case& c : cases)
    {
        // The protocol lives as long as the fixture, so without this the results of earlier cases
        // would be compared as well.
        protocol.lines.clear();
        configureScript("prot.writeLine(\"R=${a.FILE." + c.attribute + "}\")");
        ASSERT_TRUE(exportRows({"a"}, {{c.value}}));
        EXPECT_EQ(results(), std::vector<std::string>{"R=" + c.expected})
            << c.value << " " << c.attribute;
    }
}

TEST_F(BatchExport, FileSizesInUnitsAreComputedIn64Bits)
{
    std::ofstream(folder.native("small.bin")) << std::string(900, 'x');
    // 3145728 is 3 * 1024 * 1024, so the size in MB must be exactly 3.
    std::ofstream(folder.native("three.bin")) << std::string(3145728, 'x');
    {
        std::ofstream(folder.native("huge.bin")).close();
        // Extends the empty file to 5 GB without writing data. The size does not fit in 32 bits,
        // whose limit is 4294967296, so a shorter integer on the way would change the result.
        ASSERT_EQ(::truncate(folder.native("huge.bin").c_str(), 5LL * 1024 * 1024 * 1024), 0);
    }
    struct Case
    {
        std::string file;
        std::string placeholder;
        std::string expected;
    };
    // Units divide by powers of 1024 and drop the rest: 900 bytes are 0 KB. The unit TB, a missing
    // file and FILE without an attribute all give an empty text, and the script still runs.
    const std::vector<Case> cases = {
        {"small.bin", "a.FILE.SIZE", "900"},  {"small.bin", "a.FILE.SIZE.B", "900"},
        {"small.bin", "a.FILE.SIZE.KB", "0"}, {"small.bin", "a.FILE.SIZE.GB", "0"},
        {"small.bin", "a.FILE.SIZE.TB", ""},  {"three.bin", "a.FILE.SIZE.MB", "3"},
        {"huge.bin", "a.FILE.SIZE.GB", "5"},  {"huge.bin", "a.FILE.SIZE", "5368709120"},
        {"missing.bin", "a.FILE.SIZE", ""},   {"small.bin", "a.FILE", ""},
    };
    for (const Case& c : cases)
    {
        protocol.lines.clear();
        configureScript("prot.writeLine('R=${" + c.placeholder + "}')");
        ASSERT_TRUE(exportRows({"a"}, {{folder.native(c.file)}}));
        EXPECT_EQ(results(), std::vector<std::string>{"R=" + c.expected}) << c.placeholder;
        // An unsupported unit is not treated as an unknown type, so no such message may appear.
        EXPECT_TRUE(protocol.textsStartingWith("Unbekannter").empty()) << c.placeholder;
    }
}

TEST_F(BatchExport, UnknownTypesAndMalformedTemplatesAreReported)
{
    // With the switch off, IMAGE counts as an unknown type like the others in this list.
    ImagineSwitch noImagine(false);
    struct Case
    {
        std::string script;
        std::string message;
    };
    // Type names are case-sensitive, so "file" is unknown. The malformed cases are a nested, an
    // empty and an unclosed placeholder, one inside a bytes literal, and three that touch a name
    // or follow a dot, where a value could not stand on its own in Python.
    const std::vector<Case> cases = {
        {"x = '${a.FILE.COLOR}'", "Unbekannter Datentyp 'FILE' für Parameter 'a'"},
        {"x = '${a.file.PATH}'", "Unbekannter Datentyp 'file' für Parameter 'a'"},
        {"x = '${img.IMAGE.WIDTH}'", "Unbekannter Datentyp 'IMAGE' für Parameter 'img'"},
        {"x = '${a${b}}'", PARSE_FAILED},
        {"x = '${}'", PARSE_FAILED},
        {"x = '${a'", PARSE_FAILED},
        {"x = b'${a}'", PARSE_FAILED},
        {"x = y${a}", PARSE_FAILED},
        {"x = ${a}y", PARSE_FAILED},
        {"x = os.${a}", PARSE_FAILED},
    };
    for (const Case& c : cases)
    {
        protocol.lines.clear();
        // No rows are exported here: the message must come from taking over the settings alone.
        configureScript(c.script);
        EXPECT_TRUE(protocol.contains(c.message)) << c.script;
    }
}

TEST_F(BatchExport, ValuesArriveAsDataInEveryKindOfLiteral)
{
    // The value holds both kinds of quotes, braces, the text of a placeholder, backslashes and a
    // line break. Pasted into the script as text, it would end a literal early or be expanded
    // again.
    const std::string value = "x\"y'z {b} ${b} C:\\in\\a.tif\\ \\n\nline2 ä";
    // The lines cover a plain, a raw, a formatted and a triple-quoted literal, a literal with a
    // named character, and a placeholder outside quotes. In the formatted one, {1 + 1} is computed
    // while the doubled braces become single ones, which gives "R=2{", the value and "}".
    configureScript("prot.writeLine(\"R=\" + \"${a}\")\n"
                    "prot.writeLine(r'R=${a}')\n"
                    "prot.writeLine(f\"R={1 + 1}{{${a}}}\")\n"
                    "prot.writeLine('''R=${a}''')\n"
                    "prot.writeLine(\"R={\\N{DEGREE SIGN}}${a}\")\n"
                    "prot.writeLine('R=' + ${a})\n"
                    "# ${notAnElement} stays as written\n");
    ASSERT_TRUE(exportRows({"a"}, {{value}}));
    EXPECT_EQ(results(), (std::vector<std::string>{"R=" + value, "R=" + value, "R=2{" + value + "}",
                                                   "R=" + value, "R={°}" + value, "R=" + value}));
    // The name in the comment line of the script must not become an export element.
    EXPECT_EQ(exporter.getExportElements(), StringList{UTXT("a")});
}

TEST_F(BatchExport, ValuesOutsideLiteralsAreNumbersOrTexts)
{
    // Outside quotes the text decides the type: "42" is an integer, "1.5" and "2e3" are floats,
    // and what is not a plain decimal number, such as "1.2.3" or "0x10", stays a text.
    configureScript("prot.writeLine('R=' + type(${n}).__name__ + ' ' + repr(${n}))");
    ASSERT_TRUE(
        exportRows({"n"}, {{"42"}, {"-7"}, {"1.5"}, {"2e3"}, {"abc"}, {"1.2.3"}, {"0x10"}}));
    EXPECT_EQ(results(),
              (std::vector<std::string>{"R=int 42", "R=int -7", "R=float 1.5", "R=float 2000.0",
                                        "R=str 'abc'", "R=str '1.2.3'", "R=str '0x10'"}));
}

TEST_F(BatchExport, EachRecordReadsItsValuesTheWayItsOwnTextsAsk)
{
    // The script of one record is kept for the next only while the values read the same way:
    // kinds that come back, change in one placeholder only, and a second run of the same export.
    configureScript("prot.writeLine('R=%s %s %s' % (repr(${n}), repr(${m}), '${n}'))");
    // The types of n and m change from row to row: both whole, n a text in the third row, m a text
    // in the fourth, m a float in the fifth, both whole again, then n a float. A script kept from
    // the wrong row would show a value in the wrong form, such as 'abc' without quotes or 5 with
    // them.
    const std::vector<std::vector<std::string>> rows = {
        {"1", "2"}, {"3", "4"}, {"abc", "4"}, {"5", "x"}, {"5", "2.5"}, {"6", "7"}, {"0.5", "8"}};
    const std::vector<std::string> expected = {
        "R=1 2 1",        "R=3 4 3",     "R='abc' 4 abc", "R=5 'x' 5",
        "R=5 2.5 5",      "R=6 7 6",     "R=0.5 8 0.5"};
    ASSERT_TRUE(exportRows({"n", "m"}, rows));
    EXPECT_EQ(results(), expected);
    protocol.lines.clear();
    // The second run starts with two whole numbers right after a row with a float, so a script
    // left over from the last row would be noticed.
    ASSERT_TRUE(exporter.exportData({}, storage));
    EXPECT_EQ(results(), expected);
}

TEST_F(BatchExport, SettingsBuildCommandsPatternsAndElements)
{
    ImagineSwitch noImagine(false);
    // The filter list is split at commas. "jpg" gets "*." in front, "*.tif" already has a pattern
    // and stays, and the blank before "png" is kept, which gives "*. png".
    configure({{"t", "prog", "x = '${b}'\ny = '${a}'", "Extern", "jpg,*.tif, png"},
               {"u", "prog", "z = '${a}'", "Extern", ""}});
    ASSERT_EQ(exporter.getCommands().size(), 2u);
    EXPECT_EQ(exporter.getCommands()[0]->filePatterns,
              (StringList{UTXT("*.jpg"), UTXT("*.tif"), UTXT("*. png")}));
    EXPECT_TRUE(exporter.getCommands()[1]->filePatterns.empty());
    // The elements are gathered over both commands without duplicates. The script names b before
    // a, yet a comes first in the list.
    const StringList elements = exporter.getExportElements();
    EXPECT_EQ(elements, (StringList{UTXT("a"), UTXT("b")}));

    // The same settings again give the same elements.
    exporter.setSettings(UTILITIES::Settings(exporter.getSettings()));
    EXPECT_EQ(exporter.getExportElements(), elements);
    EXPECT_EQ(exporter.getCommands().size(), 2u);

    EXPECT_EQ(ExporterBatch::getBatchTypes(), StringList{UTXT("Extern")});
    // Turns the switch on while the earlier one is still in scope; IMAGINE is offered only in this
    // state and comes first.
    ImagineSwitch withImagine(true);
    EXPECT_EQ(ExporterBatch::getBatchTypes(), (StringList{UTXT("IMAGINE"), UTXT("Extern")}));
}

TEST_F(BatchExport, DifferentListLengthsStopTheRun)
{
    // The types have one entry where the other lists have two. The whole configuration is dropped,
    // not just the incomplete command.
    setLists("a§§§b", "p§§§q", "x=1§§§y=2", "Extern", "§§§");
    EXPECT_TRUE(protocol.contains(
        "Verschiedene Anzahl von Batch-Befehlen, Batch-Parametern und Batch-Typen"));
    EXPECT_TRUE(exporter.getCommands().empty());
    EXPECT_TRUE(exporter.getExportElements().empty());
    // A refused configuration fails the run itself, not only its records.
    EXPECT_FALSE(exportRows({"a"}, {{"1"}}));

    // Nothing configured: no message, nothing to do, and the run succeeds.
    protocol.lines.clear();
    setLists("", "", "", "", "");
    EXPECT_TRUE(protocol.lines.empty());
    EXPECT_TRUE(exportRows({"a"}, {{"1"}}));
}

TEST_F(BatchExport, TheTitlesGiveTheNumberOfCommands)
{
    // The five lists as stored in the settings, with the number of commands they should give.
    struct Case
    {
        const char* name;
        const char* titles;
        const char* programs;
        const char* scripts;
        const char* types;
        const char* filters;
        std::size_t commands; // 0: refused as lists of different lengths
    };
    // An empty text can mean no entry or one empty entry, and the titles decide which. With one
    // title, four empty lists are four empty entries and make a command. With two titles an empty
    // list is still too short, while "p§§§" counts as "p" and an empty entry. Without a title, a
    // program alone is refused.
    const Case cases[] = {
        {"lone command, all empty but title", "t", "", "", "", "", 1},
        {"lone command, empty script", "t", "", "", "Extern", "", 1},
        {"lone command, empty type", "t", "p", "x=1", "", "", 1},
        {"empty last command line kept", "a§§§b", "p§§§", "§§§", "Extern§§§Extern", "§§§", 2},
        {"two titles need two entries everywhere", "a§§§b", "p§§§q", "", "Extern§§§Extern", "§§§",
         0},
        {"no title, one command line", "", "p", "", "", "", 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        protocol.lines.clear();
        setLists(c.titles, c.programs, c.scripts, c.types, c.filters);
        EXPECT_EQ(exporter.getCommands().size(), c.commands);
        // The message must appear for the refused cases and must be absent for the accepted ones,
        // so both directions are checked.
        EXPECT_EQ(protocol.contains(
                      "Verschiedene Anzahl von Batch-Befehlen, Batch-Parametern und Batch-Typen"),
                  c.commands == 0);
    }

    // The lone empty command runs its empty script: nothing to run, and the record succeeds.
    setLists("t", "", "", "Extern", "");
    ASSERT_EQ(exporter.getCommands().size(), 1u);
    EXPECT_EQ(exporter.getCommands()[0]->batchType, UTXT("Extern"));
    EXPECT_TRUE(exporter.getCommands()[0]->filePatterns.empty());
    EXPECT_TRUE(exportRows({"a"}, {{"1"}}));
}

TEST_F(BatchExport, CommandListsJoinWithoutTrailingSeparator)
{
    EXPECT_EQ(ExporterBatch::joinCommandList({}), String());
    // No entries and one empty entry give the same text, so the text alone cannot tell how many
    // commands there are.
    EXPECT_EQ(ExporterBatch::joinCommandList({UTXT("")}), String());
    EXPECT_EQ(ExporterBatch::joinCommandList({UTXT("Extern"), UTXT("Extern")}),
              UTXT("Extern§§§Extern"));
    // The separator at the end belongs to the empty second entry. Cutting it off would lose that
    // command.
    EXPECT_EQ(ExporterBatch::joinCommandList({UTXT("cmd"), UTXT("")}), UTXT("cmd§§§"));
}

TEST_F(BatchExport, ADirectoryRunsTheScriptPerMatchingEntryDepthFirst)
{
    // The files are created out of order and with one extension in capitals, so that sorting and
    // matching without regard to case both show in the results.
    for (const std::string name :
         {"b.tif", "a.tif", "c.TIF", "notes.txt", "sub/d.tif", "sub/e.tif"})
        folder.write("dir/" + name, "x");
    configure({{"t", "", "prot.writeLine('R=${d.DIR}')", "Extern", "tif"}});
    ASSERT_TRUE(exportRows({"d"}, {{folder.native("dir")}}));
    const std::string dir = folder.native("dir/");
    // DIR stays in the folder itself: the files under "sub" are missing here, as is the text file
    // that the filter excludes.
    EXPECT_EQ(results(), (std::vector<std::string>{"R=" + dir + "a.tif", "R=" + dir + "b.tif",
                                                   "R=" + dir + "c.TIF"}));

    protocol.lines.clear();
    // RDIR also goes into the subfolders. FILE.NAME is then applied to each entry found, not to
    // the folder in the record.
    configure({{"t", "", "prot.writeLine('R=${d.RDIR.FILE.NAME}')", "Extern", "tif"}});
    ASSERT_TRUE(exportRows({"d"}, {{folder.native("dir")}}));
    EXPECT_EQ(results(),
              (std::vector<std::string>{"R=a.tif", "R=b.tif", "R=c.TIF", "R=d.tif", "R=e.tif"}));
}

TEST_F(BatchExport, AFailedEntryFailsTheCommandAndStopsTheNextOne)
{
    for (const std::string name : {"a.tif", "b.tif", "c.tif"})
        folder.write("dir/" + name, "x");
    // The script raises an error for the second of three entries. The entry after it still runs,
    // but the command as a whole counts as failed, so the second command must not write its line.
    configure({{"t", "",
                "if '${d.DIR.FILE.NAME}' == 'b.tif':\n    raise ValueError('bad entry')\n"
                "prot.writeLine('R=${d.DIR.FILE.NAME}')",
                "Extern", "*.*"},
               {"u", "", "prot.writeLine('R=second')", "Extern", ""}});
    // The run itself succeeds; the failed entry shows only in hadFailedRecords and in the error
    // line.
    ASSERT_TRUE(exportRows({"d"}, {{folder.native("dir")}}));
    EXPECT_EQ(results(), (std::vector<std::string>{"R=a.tif", "R=c.tif"}));
    EXPECT_TRUE(exporter.hadFailedRecords());
    const auto errors = protocol.textsStartingWith("Python-Fehlermeldung: ");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("ValueError: bad entry"), std::string::npos) << errors[0];
}

TEST_F(BatchExport, NamesOfOneRecordReachTheNextCommandButNotTheNextRecord)
{
    // Only the first record sets the name. The second command can use it there, but for the second
    // record it must fail with a NameError. If names were kept between records, it would write
    // "from one" a second time.
    configure({{"t", "", "if '${a}' == 'one':\n    shared = 'from one'", "Extern", ""},
               {"u", "", "prot.writeLine('R=' + shared)", "Extern", ""}});
    ASSERT_TRUE(exportRows({"a"}, {{"one"}, {"two"}}));
    EXPECT_EQ(results(), std::vector<std::string>{"R=from one"});
    const auto errors = protocol.textsStartingWith("Python-Fehlermeldung: ");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("NameError"), std::string::npos) << errors[0];
    EXPECT_NE(errors[0].find("Traceback"), std::string::npos) << errors[0];
    EXPECT_TRUE(exporter.hadFailedRecords());
}

TEST_F(BatchExport, CommandLinesRunTheProgramWithoutAShell)
{
    // Each text appended to cmd becomes one start of the program. list2cmdline adds the quoting
    // that lets the value arrive as a single argument.
    configure({{"t", "logargs",
                "import subprocess\n"
                "cmd.append(subprocess.list2cmdline(['-i', '${a}']))\n"
                "cmd.append(subprocess.list2cmdline(['-n', '${a}']))",
                "Extern", ""}});
    // The value would close a Python literal, start a command substitution in a shell and end an
    // argument early at its blank, quote or backslash.
    const std::string hostile =
        "'); import os; os.system('touch pwned') # $(touch pwned2) \"q\" C:\\x\\";
    ASSERT_TRUE(exportRows({"a"}, {{hostile}}));
    EXPECT_FALSE(exporter.hadFailedRecords());
    // The log lists one argument per line over both starts, so the value must arrive unchanged and
    // undivided each time.
    EXPECT_EQ(folder.read("log.txt"), "-i\n" + hostile + "\n-n\n" + hostile + "\n");
    // The relative paths refer to the working directory, where the commands within the value would
    // have created these files.
    EXPECT_FALSE(std::filesystem::exists("pwned"));
    EXPECT_FALSE(std::filesystem::exists("pwned2"));
    EXPECT_EQ(protocol.textsStartingWith("Batchtyp: ").size(), 2u);
}

TEST_F(BatchExport, FailuresOfProgramsAndTypesFailTheRecord)
{
    ImagineSwitch noImagine(false);
    struct Case
    {
        Command command;
        std::string message;
    };
    // The cases fail at different points: the program ends with a status, the program is not
    // found, no program is named, and the batch type is unknown. IMAGINE is in the last group
    // because the switch is off.
    const std::vector<Case> cases = {
        {{"t", "logargs", "cmd.append('stop')", "Extern", ""},
         "Prozess 'logargs' mit Status 3 beendet."},
        {{"t", "no-such-program-here", "cmd.append('x')", "Extern", ""},
         "Executable 'no-such-program-here' nicht im 'SearchPath' gefunden."},
        {{"t", "", "cmd.append('x')", "Extern", ""}, "Leeres Executable."},
        {{"t", "logargs", "cmd.append('x')", "IMAGINE", ""}, "Unbekannter Batchtyp: IMAGINE"},
        {{"t", "logargs", "cmd.append('x')", "Other", ""}, "Unbekannter Batchtyp: Other"},
    };
    // Makes the logging program fail when it gets the argument "stop". The other cases append "x",
    // so the variable does not affect them.
    ScopedEnvironment stop("ORVANE_LOG_FAIL_ON", "stop");
    for (const Case& c : cases)
    {
        protocol.lines.clear();
        // The second command would write "R=next" if the failure of the first did not end the
        // record.
        configure({c.command, {"u", "", "prot.writeLine('R=next')", "Extern", ""}});
        ASSERT_TRUE(exportRows({"a"}, {{"1"}}));
        EXPECT_TRUE(exporter.hadFailedRecords()) << c.message;
        EXPECT_TRUE(protocol.contains(c.message)) << c.message;
        EXPECT_TRUE(results().empty()) << c.message;
    }
}

TEST_F(BatchExport, ImagePlaceholdersReadTheImageProperties)
{
    // The switch follows the loadability check, as at start-up.
    ASSERT_TRUE(IMGJOBS::BatchProgramFactory::checkLoadableDLLs());
    ImagineSwitch withImagine(true);
    TESTING::RasterFixture raster;
    raster.driver = "GTiff";
    raster.columns = 40;
    raster.rows = 30;
    // The upper left corner is at 500000 and a pixel is 10 wide, so the centre of the first pixel
    // is at 500000 + 10 / 2 = 500005.
    raster.geoTransform = std::array<double, 6>{500000.0, 10.0, 0.0, 5300000.0, 0.0, -10.0};
    raster.epsg = 32632;
    std::string error;
    ASSERT_TRUE(raster.write(folder.native("image.tif"), error)) << error;
    configureScript("prot.writeLine('R=${img.IMAGE.WIDTH}')\n"
                    "prot.writeLine('R=${img.IMAGE.ULX}')");
    ASSERT_TRUE(exportRows({"img"}, {{folder.native("image.tif")}}));
    const auto texts = results();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], "R=40");
    EXPECT_EQ(texts[1], "R=500005.000000"); // the centre of the upper left pixel
    EXPECT_FALSE(exporter.hadFailedRecords());

    // An attribute that does not exist fails the record with its message; nothing runs.
    protocol.lines.clear();
    configureScript("prot.writeLine('R=${img.IMAGE.WIDTH}')\n"
                    "prot.writeLine('R=${img.IMAGE.COLOR}')");
    // The unknown attribute is reported once while the settings are taken over. The protocol is
    // then cleared to show that the export reports it again.
    EXPECT_TRUE(protocol.contains("Unbekannter Datentyp 'IMAGE' für Parameter 'img'"));
    protocol.lines.clear();
    ASSERT_TRUE(exportRows({"img"}, {{folder.native("image.tif")}}));
    EXPECT_TRUE(exporter.hadFailedRecords());
    EXPECT_TRUE(protocol.contains("Unbekannter Datentyp 'IMAGE' für Parameter 'img'"));
    EXPECT_TRUE(results().empty());
}

TEST_F(BatchExport, AValueThatCannotBeFoundFailsTheRecord)
{
    configureScript("prot.writeLine('R=${a}')");
    // Without a mapping read, the element has neither a column nor a fixed value.
    EXPECT_FALSE(exporter.exportDataSet({}, {UTXT("x")}));
    EXPECT_TRUE(protocol.contains("Exportelement 'a' kann nicht gefunden werden"));
    EXPECT_TRUE(results().empty());
}

// Looks at the parsed placeholders and not at results: which of them use the same handler object,
// and which folder placeholder ends up in charge.
TEST_F(BatchExport, HandlersAreSharedWhereTheirPlaceholdersAgree)
{
    configureScript("x = '${a}' + '${a}' + '${a.FILE.NAME}' + '${a.FILE.NAME}'\n"
                    "y = '${d.DIR}' + '${e.RDIR.FILE.NAME}'");
    const auto& command = *exporter.getCommands().at(0);
    // Placeholders are numbered in the order of the script: 0 and 1 are the plain values, 2 and 3
    // the file names, 4 and 5 the folders.
    ASSERT_EQ(command.placeholders.size(), 6u);
    EXPECT_EQ(command.placeholders[0].handler, command.placeholders[1].handler);
    // Two file placeholders get a handler each even when their text is the same, unlike the plain
    // values before them.
    EXPECT_NE(command.placeholders[2].handler, command.placeholders[3].handler);
    EXPECT_EQ(command.placeholders[4].handler, command.placeholders[5].handler);
    // A command has one folder handler. The later placeholder decides its name and whether it goes
    // into subfolders, so "${e.RDIR.FILE.NAME}" wins over "${d.DIR}".
    const ExporterBatch::DirectoryHandler* directory = command.registry.getDirectoryHandler();
    ASSERT_NE(directory, nullptr);
    EXPECT_EQ(directory->getName(), UTXT("e"));
    EXPECT_TRUE(directory->isRecursive());
    // The element d stays in the list although the shared folder handler now carries the name e.
    EXPECT_EQ(exporter.getExportElements(), (StringList{UTXT("a"), UTXT("d"), UTXT("e")}));
}
