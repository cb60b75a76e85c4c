// The batch-command exporter run through the Orvane executable, with the logging stand-in
// program found along PATH.
#include "ProcessResult.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using TESTING::ProcessResult;
using TESTING::ScopedEnvironment;
using TESTING::ScratchFolder;

namespace
{
const std::string ORVANE = ORVANE_EXECUTABLE;

using TESTING::readFile;

// Two text columns, a and n.
const char* const FORMAT = R"(<?xml version="1.0" encoding="UTF-8"?>
<CSVInputXML>
	<spalte>
		<name>a</name>
		<optional>false</optional>
		<datentyp>
			<string></string>
		</datentyp>
	</spalte>
	<spalte>
		<name>n</name>
		<optional>false</optional>
		<datentyp>
			<string></string>
		</datentyp>
	</spalte>
</CSVInputXML>
)";

// The script adds one command line to cmd. The column values take the place of ${a} and ${n}, and
// list2cmdline quotes them where needed, so a blank or a quote inside a value does not split the
// argument.
const char* const SCRIPT =
    "import subprocess\n"
    "cmd.append(subprocess.list2cmdline([\"-i\", \"${a}\", \"-n\", \"${n}\"]))";

struct Row
{
    std::string a;
    std::string n;
};

class BatchCommandRun : public ::testing::Test
{
protected:
    BatchCommandRun()
        : appData("APPDATA", folder.native("user")), display("DISPLAY", std::nullopt),
          platform("QT_QPA_PLATFORM", std::nullopt),
          path("PATH", std::string(ORVANE_STANDIN_DIR) + ":" + std::getenv("PATH")),
          log("ORVANE_LOG_FILE", folder.native("log.txt")),
          failOn("ORVANE_LOG_FAIL_ON", std::nullopt)
    {
        // APPDATA already points to this folder, so it has to exist before the program starts.
        std::filesystem::create_directories(folder.native("user"));
        folder.write("format.xml", FORMAT);
    }

    // Writes the rows to records.csv as they are, without quoting, so a value must hold neither |
    // nor a line end. Titles, programs, scripts, types and filters are lists with one entry for
    // each command, separated by §§§.
    std::vector<std::string> arguments(const std::vector<Row>& rows, const std::string& titles,
                                       const std::string& programs, const std::string& scripts,
                                       const std::string& types, const std::string& filters)
    {
        std::string csv = "a|n\n";
        for (const Row& row : rows)
            csv += row.a + "|" + row.n + "\n";
        folder.write("records.csv", csv);
        return {"--importer=CSV",
                "-dataStorageFormatFile=" + folder.native("format.xml"),
                "-tokenDelimiter=|",
                "-sourceFile=" + folder.native("records.csv"),
                "--exporter=Batchbefehl",
                "-BATCHCOMMAND_TITLE=" + titles,
                "-batchCommand=" + programs,
                "-batchParameters=" + scripts,
                "-batchType=" + types,
                "-dirFilter=" + filters};
    }

    ProcessResult run(const std::vector<std::string>& args)
    {
        return TESTING::runProgram(ORVANE, args, folder.native());
    }

    // Must stay the first member: members are built in the order of their declaration, and the
    // environment guards below take paths from the folder.
    ScratchFolder folder;
    ScopedEnvironment appData;
    ScopedEnvironment display;
    ScopedEnvironment platform;
    ScopedEnvironment path;
    ScopedEnvironment log;
    ScopedEnvironment failOn;
};
} // namespace

TEST_F(BatchCommandRun, EveryValueArrivesAsOneArgumentAndNothingElseRuns)
{
    // Each value would do harm if it were pasted into the script as source text: the quotes and
    // the final backslash would upset the Python string, and the last one would end it and create
    // the file pwned. The value "${n}" must also arrive as written and not be expanded a second
    // time.
    const std::vector<Row> rows = {
        {"with blank", "say \"hi\""},
        {"Grüße äöü", "C:\\data\\"},
        {"${n}", "'); import os; os.system('touch pwned') #"},
    };
    const std::string script = SCRIPT;
    // The filter list is the bare separator, which stands for two empty filters and so matches the
    // two commands.
    const ProcessResult result = run(arguments(rows, "one§§§two", "logargs§§§logargs",
                                               script + "§§§" + script, "Extern§§§Extern", "§§§"));
    EXPECT_EQ(result.status, 0) << result.err;

    // The log has one argument on each line. Both commands run for a record before the next record
    // begins.
    std::string expected;
    for (const Row& row : rows)
        for (int command = 0; command < 2; ++command)
            expected += "-i\n" + row.a + "\n-n\n" + row.n + "\n";
    EXPECT_EQ(readFile(folder.native("log.txt")), expected);
    EXPECT_FALSE(std::filesystem::exists(folder.native("pwned")));

    // The protocol goes to standard error: the expanded line is the one Python quoted.
    EXPECT_NE(result.err.find("Expandierter Batchbefehl: logargs -i \"with blank\" -n \"say "
                              "\\\"hi\\\"\""),
              std::string::npos)
        << result.err;
    // Three records with two commands each give six lines.
    std::size_t types = 0;
    for (std::size_t at = result.err.find("Batchtyp: Extern"); at != std::string::npos;
         at = result.err.find("Batchtyp: Extern", at + 1))
        ++types;
    EXPECT_EQ(types, 6u);
}

TEST_F(BatchCommandRun, AFailingProgramFailsItsRecordOnly)
{
    // Makes the logging program fail when it is called for the second record.
    ScopedEnvironment stop("ORVANE_LOG_FAIL_ON", "second");
    const std::vector<Row> rows = {{"first", "1"}, {"second", "2"}, {"third", "3"}};
    const std::string list = folder.native("failed.csv");
    std::vector<std::string> args = arguments(rows, "one", "logargs", SCRIPT, "Extern", "");
    // These settings belong to the program and not to the exporter, so they follow the exporter's
    // arguments behind --programSettings.
    args.insert(args.end(), {"--programSettings", "-writeListOfFailedDataSets=true",
                             "-filenameForListOfFailedDataSets=" + list});
    const ProcessResult result = run(args);
    EXPECT_EQ(result.status, 3) << result.err;
    EXPECT_NE(result.err.find("Prozess 'logargs' mit Status 3 beendet."), std::string::npos)
        << result.err;
    // The failing call logs its arguments before it ends, and the third record still runs, so all
    // three appear.
    EXPECT_EQ(readFile(folder.native("log.txt")),
              "-i\nfirst\n-n\n1\n-i\nsecond\n-n\n2\n-i\nthird\n-n\n3\n");
    // The list repeats the header and the failed record with the delimiter of the source.
    EXPECT_EQ(readFile(list), "a|n\nsecond|2\n");
}

TEST_F(BatchCommandRun, ListsOfDifferentLengthsEndTheRunWithStatusOne)
{
    // Two titles and two programs meet one script and one type. This is found before any record is
    // handled, so the status is 1 rather than the 3 of failed records, and no log file comes into
    // being.
    const ProcessResult result = run(arguments({{"x", "1"}}, "one§§§two", "logargs§§§logargs",
                                               std::string(SCRIPT), "Extern", "§§§"));
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_NE(
        result.err.find("Verschiedene Anzahl von Batch-Befehlen, Batch-Parametern und Batch-Typen"),
        std::string::npos)
        << result.err;
    EXPECT_FALSE(std::filesystem::exists(folder.native("log.txt")));
}

namespace
{
// A grey-scale image of width x height pixels that GDAL reads (binary PGM).
void writeImage(ScratchFolder& folder, const std::string& name, int width, int height)
{
    // With a maximum value of 255 a binary PGM has one byte for each pixel, so 7 x 2 pixels need
    // exactly 14 bytes after the header.
    folder.write(name, "P5\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n" +
                           std::string(static_cast<std::size_t>(width * height), '\x40'));
}
} // namespace

TEST_F(BatchCommandRun, ARecordThatCannotBeExpandedFailsWithItsReasonAndTheOthersRun)
{
    writeImage(folder, "seven.pgm", 7, 2);
    writeImage(folder, "four.pgm", 4, 3);
    std::filesystem::create_directories(folder.native("empty"));
    // The log holds what the other records of a case ran: in the first case the widths 7 and 4,
    // with nothing for the missing image between them. In the last case the existing folder is
    // empty, so it gives no file name and no command either.
    const struct
    {
        const char* name;
        std::vector<Row> rows;
        std::string script;
        std::string filter;
        std::string log;
        std::string reason;
    } cases[] = {
        {"missing image",
         {{folder.native("seven.pgm"), "1"},
          {folder.native("missing.pgm"), "2"},
          {folder.native("four.pgm"), "3"}},
         "import subprocess\ncmd.append(subprocess.list2cmdline([\"-w\", "
         "\"${a.IMAGE.WIDTH}\", \"-n\", \"${n}\"]))",
         "",
         "-w\n7\n-n\n1\n-w\n4\n-n\n3\n",
         "Bild '" + folder.native("missing.pgm") + "' kann nicht gelesen werden: "},
        {"placeholder that cannot be read",
         {{"x", "1"}, {"y", "2"}},
         "cmd.append('${a${n}}')",
         "",
         "",
         "Fehler beim analysieren der Batchparameter (Nutzervariablen fehlerhaft)"},
        {"unknown data type",
         {{"x", "1"}},
         "cmd.append('${a.COLOUR.X}')",
         "",
         "",
         "Unbekannter Datentyp 'COLOUR' für Parameter 'a'"},
        {"missing folder",
         {{folder.native("gone"), "1"}, {folder.native("empty"), "2"}},
         "import subprocess\ncmd.append(subprocess.list2cmdline([\"-f\", "
         "\"${a.DIR.FILE.NAME}\"]))",
         "tif",
         "",
         "Folder '" + folder.native("gone") + "' does not exist."},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The logging program appends, so lines of the previous case would otherwise count here.
        // Removing a file that does not exist is no error.
        std::filesystem::remove(folder.native("log.txt"));
        const ProcessResult result =
            run(arguments(c.rows, "one", "logargs", c.script, "Extern", c.filter));
        EXPECT_EQ(result.status, 3) << result.err;
        EXPECT_NE(result.err.find(c.reason), std::string::npos) << result.err;
        EXPECT_EQ(readFile(folder.native("log.txt")), c.log);
        // Nothing runs with a placeholder as written.
        EXPECT_EQ(result.err.find("Expandierter Batchbefehl: logargs ${"), std::string::npos)
            << result.err;
    }
}
