/*
 * Runs Python scripts through PythonInterpreter and checks what comes back to the program:
 * commands collected in a CommandLine, lines sent through a PythonProtocolProxy to a
 * RecordingProtocol, and the error text of a failed run. Variables wait in a queue until a script
 * runs, and scripts of one interpreter share their names until it closes. Modules such as sys and
 * builtins outlive an interpreter, and several tests pass objects between interpreters that way.
 * Other tests check that the program's working folder, umask, environment and signal handlers come
 * out of a script as they went in.
 */
#include "scripthost/PythonInterpreter.h"

#include "scripthost/CommandLine.h"
#include "scripthost/PythonProtocolProxy.h"
#include "support/RecordingProtocol.h"
#include "utilities/StringHelpers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
using SCRIPTHOST::CommandLine;
using SCRIPTHOST::PythonInterpreter;
using SCRIPTHOST::PythonProtocolProxy;
using TESTING::RecordingProtocol;

// Opens the protected start and close to the tests.
class TestInterpreter : public PythonInterpreter
{
public:
    using PythonInterpreter::closeInterpreter;
    using PythonInterpreter::initInterpreter;
};

// The objects of one exported record, bound as the batch commands bind them.
struct Record
{
    Record() : proxy(&protocol)
    {
        // A constructor cannot use ASSERT_TRUE, which returns from the function, so a failed
        // binding is only recorded here and the test goes on.
        EXPECT_TRUE(interpreter.addClassVariable("cmd", commands));
        EXPECT_TRUE(interpreter.addClassVariable("prot", proxy));
    }

    // Members are destroyed from last to first: the proxy and the commands go before the
    // interpreter they are bound in, and the protocol goes last, after the proxy that was given
    // its address. Python objects can thus outlive their C++ side, which the tests on kept objects
    // and racing threads exercise.
    RecordingProtocol protocol;
    PythonInterpreter interpreter;
    CommandLine commands;
    PythonProtocolProxy proxy;
};

// Failure messages are written as bytes, so wide script and error texts go through here first.
std::string utf8(const std::wstring& text)
{
    std::string bytes;
    UTILITIES::encodeUtf8(text, bytes);
    return bytes;
}

bool contains(const std::wstring& text, const std::wstring& part)
{
    return text.find(part) != std::wstring::npos;
}

TEST(PythonInterpreter, ScriptCollectsCommandsAndWritesToTheProtocol)
{
    Record record;
    // append takes bytes as well as str: b"x" arrives as the text x.
    ASSERT_TRUE(record.interpreter.interprete(
        L"cmd.append(\"gdal_translate Gr\u00f6\u00dfe.tif out.tif\"); cmd.append(b\"x\"); "
        L"prot.writeLine(\"Ma\u00dfe\")"))
        << utf8(record.interpreter.getErrorMessage());

    EXPECT_EQ(record.commands.getCommands(),
              (std::vector<std::wstring>{L"gdal_translate Gr\u00f6\u00dfe.tif out.tif", L"x"}));
    EXPECT_EQ(record.commands.getNCommands(), 2u);
    // Indexes count from 0, so with two commands index 2 is one past the end and gives an empty
    // text instead of an error.
    EXPECT_EQ(record.commands.getCommand(2), "");
    ASSERT_EQ(record.protocol.lines.size(), 1u);
    EXPECT_EQ(record.protocol.lines[0].text, "Ma\xc3\x9f"
                                             "e");
    EXPECT_EQ(record.protocol.lines[0].level, 1u);

    // Reads the list back from Python: the count is 2, getCommand(2) and getCommand(-1) are both
    // empty, and characters 15 to 19 of the first command are "Größe", because "gdal_translate "
    // takes up 0 to 14. The doubled backslashes leave the escapes to Python, whose bytes are then
    // read as UTF-8.
    ASSERT_TRUE(record.interpreter.interprete(
        L"cmd.append(str(cmd.getNCommands()) + '|' + cmd.getCommand(2) + '|' + "
        L"cmd.getCommand(-1) + '|' + cmd.getCommand(0)[15:20]); prot.writeLine(b'A\\xc3\\xa4')"));
    EXPECT_EQ(record.commands.getCommands().back(), L"2|||Gr\u00f6\u00dfe");
    ASSERT_EQ(record.protocol.lines.size(), 2u);
    EXPECT_EQ(record.protocol.lines[1].text, "A\xc3\xa4");
    EXPECT_EQ(record.protocol.lines[1].level, 1u);
}

TEST(PythonInterpreter, FailingScriptGivesTheTracebackWithTheScriptsOwnLines)
{
    PythonInterpreter interpreter;
    EXPECT_FALSE(interpreter.interprete(L"def f():\n    return 1/0\nf()\n"));
    EXPECT_EQ(interpreter.getErrorMessage(), L"Traceback (most recent call last):\n\n"
                                             L"  File \"<string>\", line 3, in <module>\n\n"
                                             L"  File \"<string>\", line 2, in f\n\n"
                                             L"ZeroDivisionError: division by zero\n");
    EXPECT_TRUE(interpreter.interprete(L"y = 1"));
    // The error text keeps the last error.
    EXPECT_TRUE(contains(interpreter.getErrorMessage(), L"ZeroDivisionError"));
}

TEST(PythonInterpreter, FailuresAreReportedAndTheNextScriptRuns)
{
    struct Case
    {
        const char* name;
        std::wstring script;
        std::vector<std::wstring> parts;
    };
    // Only fragments are compared, as the rest of the wording is Python's. SystemExit counts as a
    // failure like other exceptions and does not end the test program. The script with a zero
    // character is put together in pieces, because a wide literal turned into a wstring would stop
    // at the zero.
    const std::vector<Case> cases = {
        {"syntax error", L"x = (", {L"SyntaxError", L"line 1", L"File \"<string>\""}},
        {"exit", L"import sys; sys.exit(3)", {L"SystemExit: 3"}},
        {"exit without status", L"raise SystemExit", {L"SystemExit"}},
        {"Python 2 print", L"a = 1\nprint \"a\"\n", {L"SyntaxError", L"line 2"}},
        {"own exception text",
         L"raise ValueError('Gr\u00f6\u00dfe fehlt')",
         {L"ValueError: Gr\u00f6\u00dfe fehlt"}},
        {"zero character", std::wstring(L"a = 1") + L'\0' + L"\nb = 2", {L"null"}},
        {"keyboard interrupt", L"raise KeyboardInterrupt", {L"KeyboardInterrupt"}},
        {"unknown name", L"undefined_name", {L"NameError", L"undefined_name"}},
    };
    // One interpreter serves all the cases, so an exception left pending by one of them would
    // disturb the plain script that follows it.
    PythonInterpreter interpreter;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(interpreter.interprete(c.script));
        for (const std::wstring& part : c.parts)
            EXPECT_TRUE(contains(interpreter.getErrorMessage(), part)) << utf8(part);
        EXPECT_TRUE(interpreter.interprete(L"y = 1"));
    }
}

TEST(PythonInterpreter, ScriptThatUtf8CannotHoldIsRefused)
{
    PythonInterpreter interpreter;
    // A lone surrogate has no UTF-8 form. The message is the program's own and has no traceback.
    EXPECT_FALSE(interpreter.interprete(std::wstring(L"x = '") + wchar_t(0xDC00) + L"'"));
    EXPECT_EQ(interpreter.getErrorMessage(),
              L"Das Skript enth\u00e4lt Zeichen, die nicht in UTF-8 darstellbar sind.");
}

TEST(PythonInterpreter, CodingDeclarationDoesNotChangeTheText)
{
    Record record;
    // The script reaches Python as UTF-8. If the declaration were followed, the two bytes C3 A4 of
    // "ä" would be read as two Latin-1 characters, and the command would hold both of them.
    ASSERT_TRUE(record.interpreter.interprete(L"# -*- coding: latin-1 -*-\ncmd.append('\u00e4')"));
    EXPECT_EQ(record.commands.getCommands(), std::vector<std::wstring>{L"\u00e4"});
}

TEST(PythonInterpreter, FailingFormatterGivesTheUnknownErrorText)
{
    PythonInterpreter interpreter;
    // The traceback module is shared by the whole process, so its formatter is kept in the
    // script's namespace and put back at the end; otherwise later tests would get the fixed text
    // below in place of their tracebacks.
    ASSERT_TRUE(interpreter.interprete(L"import traceback\n"
                                       L"saved = traceback.format_exception\n"));
    // Calling None raises a TypeError while the ValueError is being formatted, so there is no
    // traceback to report and a fixed text takes its place.
    EXPECT_FALSE(interpreter.interprete(L"traceback.format_exception = None\nraise ValueError()"));
    EXPECT_EQ(interpreter.getErrorMessage(), L"Unbekannter Fehler beim Ausf\u00fchren von Python.");
    // A formatter that exits must not end the program either.
    EXPECT_FALSE(interpreter.interprete(L"import sys\n"
                                        L"def leave(*a): sys.exit(4)\n"
                                        L"traceback.format_exception = leave\nraise ValueError()"));
    EXPECT_EQ(interpreter.getErrorMessage(), L"Unbekannter Fehler beim Ausf\u00fchren von Python.");
    EXPECT_TRUE(interpreter.interprete(L"traceback.format_exception = saved"));
    EXPECT_FALSE(interpreter.interprete(L"raise ValueError('wieder')"));
    EXPECT_TRUE(contains(interpreter.getErrorMessage(), L"ValueError: wieder"));
}

TEST(PythonInterpreter, SecondVariableOfTheSameNameIsRefusedAndTheFirstStaysBound)
{
    PythonInterpreter interpreter;
    CommandLine first;
    CommandLine second;
    EXPECT_TRUE(interpreter.addClassVariable("cmd", first));
    // The refusal happens at once, before a script runs, and leaves its reason in the error text.
    // The queued first object is not replaced, as the append below shows.
    EXPECT_FALSE(interpreter.addClassVariable("cmd", second));
    EXPECT_EQ(interpreter.getErrorMessage(),
              L"Eine Variable mit gleichem Namen ist bereits vorhanden ('cmd').");
    ASSERT_TRUE(interpreter.interprete(L"cmd.append('a')"));
    EXPECT_EQ(first.getNCommands(), 1u);
    EXPECT_EQ(second.getNCommands(), 0u);
}

TEST(PythonInterpreter, ScriptsOfOneStartShareNamesAndANewStartIsClean)
{
    TestInterpreter interpreter;
    CommandLine commands;
    ASSERT_TRUE(interpreter.addClassVariable("cmd", commands));
    ASSERT_TRUE(interpreter.interprete(L"shared = 'eins'"));
    ASSERT_TRUE(interpreter.interprete(L"cmd.append(shared)"));
    EXPECT_EQ(commands.getCommands(), std::vector<std::wstring>{L"eins"});

    // No script runs between queuing "later" and closing, so it is dropped without ever having
    // been bound.
    CommandLine queued;
    ASSERT_TRUE(interpreter.addClassVariable("later", queued));
    EXPECT_TRUE(interpreter.closeInterpreter());
    EXPECT_TRUE(interpreter.initInterpreter());
    // The queue is empty: "later" was dropped and "cmd" can be queued again.
    EXPECT_FALSE(interpreter.interprete(L"later"));
    EXPECT_TRUE(contains(interpreter.getErrorMessage(), L"NameError"));
    // This name was made by a script and not by the program; it goes with the namespace of the
    // closed start.
    EXPECT_FALSE(interpreter.interprete(L"shared"));
    EXPECT_TRUE(contains(interpreter.getErrorMessage(), L"NameError"));
    EXPECT_FALSE(interpreter.interprete(L"cmd"));
    ASSERT_TRUE(interpreter.addClassVariable("cmd", commands));
    // Binding a variable also binds its class, so CommandLine is known here without
    // addClassDefinition. The module name shows that scripts run as __main__.
    ASSERT_TRUE(interpreter.interprete(L"cmd.append(__name__ + ' ' + CommandLine.__name__)"));
    EXPECT_EQ(commands.getCommands().back(), L"__main__ CommandLine");
}

TEST(PythonInterpreter, ClassesAreBoundIntoTheNamespace)
{
    PythonInterpreter interpreter;
    CommandLine commands;
    interpreter.addClassDefinition(commands);
    ASSERT_TRUE(interpreter.interprete(L"assert CommandLine.__name__ == 'CommandLine'"));
    // The class is unknown until its definition is added, and adding it works even after the
    // interpreter has run scripts.
    EXPECT_FALSE(interpreter.interprete(L"PythonProtocolProxy"));
    PythonProtocolProxy proxy;
    interpreter.addClassDefinition(proxy);
    EXPECT_TRUE(interpreter.interprete(L"PythonProtocolProxy"));
}

TEST(PythonInterpreter, EmptyScriptSucceedsAndBindsTheQueue)
{
    Record record;
    // An empty script is no error and still counts as a run, so the variables queued by Record are
    // bound afterwards.
    EXPECT_TRUE(record.interpreter.interprete(L""));
    EXPECT_TRUE(record.interpreter.interprete(L"assert isinstance(cmd, CommandLine)"));
}

TEST(PythonInterpreter, ScriptsMakeTheirOwnObjects)
{
    Record record;
    // Objects made by a script are separate from the bound ones: c holds two texts, so "2" and its
    // second text "b" give "2b" in cmd. A proxy made without a protocol takes the line and drops
    // it, so the record's protocol stays empty.
    ASSERT_TRUE(record.interpreter.interprete(
        L"c = CommandLine(); c.append('a'); c.append(b'b'); n = c.getNCommands()\n"
        L"PythonProtocolProxy().writeLine('x')\n"
        L"cmd.append(str(n) + c.getCommand(1))"))
        << utf8(record.interpreter.getErrorMessage());
    EXPECT_EQ(record.commands.getCommands(), std::vector<std::wstring>{L"2b"});
    EXPECT_TRUE(record.protocol.lines.empty());
}

TEST(PythonInterpreter, WrongArgumentsRaiseInTheScript)
{
    Record record;
    // The doubled backslash hands the escape to Python, so the script itself is plain ASCII and
    // passes; the lone surrogate arises only in the str and fails when append encodes it.
    const std::vector<std::pair<std::wstring, std::wstring>> cases = {
        {L"cmd.append(5)", L"TypeError"},
        {L"prot.writeLine(None)", L"TypeError"},
        {L"cmd.append('\\udc80')", L"UnicodeEncodeError"},
        {L"cmd.getCommand('x')", L"TypeError"},
    };
    for (const auto& [script, error] : cases)
    {
        SCOPED_TRACE(utf8(script));
        EXPECT_FALSE(record.interpreter.interprete(script));
        EXPECT_TRUE(contains(record.interpreter.getErrorMessage(), error));
    }
    // A call that raises must not leave a partial entry behind.
    EXPECT_EQ(record.commands.getNCommands(), 0u);
    EXPECT_TRUE(record.protocol.lines.empty());
}

TEST(PythonInterpreter, TextVariablesArriveUnchanged)
{
    Record record;
    // These characters would change if the text were pasted into a Python literal: \a would turn
    // into a control character and the quotes would end the literal. As a variable the text needs
    // no escaping.
    const std::wstring value = L"C:\\in\\a.tif \"Gr\u00f6\u00dfe\" ' ${x}";
    ASSERT_TRUE(record.interpreter.addTextVariable("path", value));
    // Text and class variables share one set of names, and Record already queued "cmd".
    EXPECT_FALSE(record.interpreter.addTextVariable("cmd", L"x"));
    EXPECT_FALSE(record.interpreter.addTextVariable("bad", std::wstring(1, wchar_t(0xD800))));
    EXPECT_EQ(record.interpreter.getErrorMessage(),
              L"Der Text der Variablen 'bad' enth\u00e4lt Zeichen, die nicht in UTF-8 darstellbar "
              L"sind.");
    ASSERT_TRUE(record.interpreter.interprete(L"cmd.append(path)"));
    EXPECT_EQ(record.commands.getCommands(), std::vector<std::wstring>{value});
}

// 1,000 records in sequence as the batch commands run them; under AddressSanitizer this shows
// that nothing of one record is used after its objects are gone.
TEST(PythonInterpreter, ManyRecordsEachStartClean)
{
    RecordingProtocol protocol;
    for (int i = 0; i < 1000; ++i)
    {
        // The interpreter, the commands and the proxy are made and destroyed in each pass, while
        // the protocol lives through all of them.
        PythonInterpreter interpreter;
        CommandLine commands;
        PythonProtocolProxy proxy(&protocol);
        ASSERT_TRUE(interpreter.addClassVariable("cmd", commands));
        ASSERT_TRUE(interpreter.addClassVariable("prot", proxy));
        const std::wstring number = std::to_wstring(i);
        // Reading "previous" must raise NameError; if a name of the pass before were still there,
        // the AssertionError would fail the run. The imported modules stay loaded in the process
        // and must work again for each new interpreter. For i = 7 the command is [7, "7.5"].
        const std::wstring script = L"import json, decimal, sqlite3\n"
                                    L"try:\n"
                                    L"    previous\n"
                                    L"    raise AssertionError('name of the record before')\n"
                                    L"except NameError:\n"
                                    L"    pass\n"
                                    L"previous = " +
                                    number +
                                    L"\n"
                                    L"sqlite3.connect(':memory:').close()\n"
                                    L"cmd.append(json.dumps([previous, str(decimal.Decimal('" +
                                    number + L".5'))]))\n";
        ASSERT_TRUE(interpreter.interprete(script))
            << i << ": " << utf8(interpreter.getErrorMessage());
        ASSERT_EQ(commands.getCommands(),
                  std::vector<std::wstring>{L"[" + number + L", \"" + number + L".5\"]"})
            << i;
    }
}

// Records whose variables have the same names, classes and texts start alike: the same names in
// the same order with their own record's values, whether a text comes again or changes, and a
// variable named like a class is that class, as binding them one by one gives.
TEST(PythonInterpreter, RecordsThatQueueAlikeStartWithTheSameNamesAndTheirOwnValues)
{
    struct Case
    {
        const char* name;
        const char* commandsName;
        const char* proxyName;
        const char* textName;
        std::wstring expected; // with {} for the record's text
    };
    // A Python dict keeps a name's place when its value changes. In the second case the commands
    // are bound as PythonProtocolProxy and the class of that name then takes their place, so the
    // listing shows a type there. The text stored under __name__ likewise stays first, where
    // __main__ was.
    const std::vector<Case> cases = {
        {"batch", "cmd", "prot", "path",
         L"__name__=__main__ CommandLine=type cmd=CommandLine PythonProtocolProxy=type "
         L"prot=PythonProtocolProxy path={}"},
        {"names of classes", "PythonProtocolProxy", "prot", "__name__",
         L"__name__={} CommandLine=type PythonProtocolProxy=type prot=PythonProtocolProxy"},
    };
    // Shows str values as they are and other objects by the name of their type, in the order of
    // binding. The right side is evaluated before the assignment, so "listing" does not list
    // itself.
    const std::wstring listing = L"listing = ' '.join(k + '=' + (v if isinstance(v, str) else "
                                 L"type(v).__name__) for k, v in globals().items() "
                                 L"if k != '__builtins__')";
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        for (int i = 0; i < 5; ++i)
        {
            SCOPED_TRACE(i);
            PythonInterpreter interpreter;
            CommandLine commands;
            PythonProtocolProxy proxy;
            ASSERT_TRUE(interpreter.addClassVariable(c.commandsName, commands));
            ASSERT_TRUE(interpreter.addClassVariable(c.proxyName, proxy));
            // Passes 0 to 2 repeat one text and passes 3 and 4 use another, so both a repeated and
            // a changed text follow an equal set of names.
            const std::wstring text = i < 3 ? L"eins" : L"zwei";
            ASSERT_TRUE(interpreter.addTextVariable(c.textName, text));
            ASSERT_TRUE(interpreter.interprete(listing)) << utf8(interpreter.getErrorMessage());
            // The result goes out through a CommandLine of its own, since in the second case the
            // name of the first one belongs to a class. It is queued only after the listing was
            // made and so does not appear in it.
            CommandLine shown;
            ASSERT_TRUE(interpreter.addClassVariable("shown", shown));
            ASSERT_TRUE(interpreter.interprete(L"shown.append(listing)"));
            // The first record of a process makes the classes, which binds them at once.
            if (i == 0)
                continue;
            std::wstring expected = c.expected;
            // Replaces the two characters {} by the text of this pass.
            expected.replace(expected.find(L"{}"), 2, text);
            EXPECT_EQ(shown.getCommands(), std::vector<std::wstring>{expected});
        }
    }
}

TEST(PythonInterpreter, ObjectKeptBeyondItsRecordRaisesRuntimeError)
{
    {
        // builtins outlives the interpreter, so the two Python objects are still there when this
        // block ends and the C++ objects behind them are gone.
        Record first;
        ASSERT_TRUE(first.interpreter.interprete(L"import builtins; builtins.keep = cmd; "
                                                 L"builtins.keepProt = prot"));
    }
    Record second;
    EXPECT_FALSE(second.interpreter.interprete(L"keep.append('x')"));
    EXPECT_TRUE(contains(second.interpreter.getErrorMessage(), L"RuntimeError"));
    EXPECT_FALSE(second.interpreter.interprete(L"keepProt.writeLine('x')"));
    EXPECT_TRUE(contains(second.interpreter.getErrorMessage(), L"RuntimeError"));
    EXPECT_EQ(second.commands.getNCommands(), 0u);
    // Takes the names out of builtins again, or they would be visible to each later script in the
    // process.
    EXPECT_TRUE(second.interpreter.interprete(L"import builtins; del builtins.keep, "
                                              L"builtins.keepProt"));
}

TEST(PythonInterpreter, RunsOnAnotherThreadAndBack)
{
    Record record;
    ASSERT_TRUE(record.interpreter.interprete(
        L"import threading\nfirst = threading.get_ident()\ncmd.append('main')"));
    // Written on the worker and read only after join, so the two threads never touch it at the
    // same time. The assertions stay on the test's own thread.
    bool workerResult = false;
    std::thread worker(
        [&]
        {
            workerResult = record.interpreter.interprete(
                L"cmd.append('same' if threading.get_ident() == first else 'worker')");
        });
    worker.join();
    EXPECT_TRUE(workerResult);
    ASSERT_TRUE(record.interpreter.interprete(
        L"cmd.append('main again' if threading.get_ident() == first else 'other')"));
    EXPECT_EQ(record.commands.getCommands(),
              (std::vector<std::wstring>{L"main", L"worker", L"main again"}));

    // A second interpreter started on a worker thread, used and destroyed there.
    bool ownResult = false;
    std::thread other(
        [&]
        {
            PythonInterpreter own;
            ownResult = own.interprete(L"x = 1");
        });
    other.join();
    EXPECT_TRUE(ownResult);
}

// Script A changes the environment and waits; script B starts on another thread meanwhile and
// ends first. Each script's end puts back the environment its own start found, so after both
// the change of A is gone.
TEST(PythonInterpreter, ScriptsThatOverlapEachPutBackTheEnvironmentTheirStartFound)
{
    // The test can tell the script's change only if the variable is unset beforehand.
    ASSERT_EQ(std::getenv("ORVANE_OVERLAP_PROBE"), nullptr);
    Record first;
    Record second;
    // The two records have separate namespaces, but both see the same sys module, so the event
    // stored there lets the second script release the first.
    ASSERT_TRUE(first.interpreter.interprete(
        L"import sys, threading\nsys.orvane_overlap = threading.Event()"));
    bool firstResult = false;
    std::thread worker(
        [&]
        {
            firstResult = first.interpreter.interprete(
                L"import os, sys\nos.environ['ORVANE_OVERLAP_PROBE'] = '1'\n"
                L"assert sys.orvane_overlap.wait(120)");
        });
    bool changed = false;
    // Waits up to 120000 times one millisecond for the first script to set its variable, about as
    // long as that script waits for the event. If something goes wrong, the test fails after some
    // minutes and does not hang.
    for (int i = 0; i < 120000 && !changed; ++i)
    {
        // Assigning to os.environ also changes the C environment, which is why getenv sees the
        // change while the script is still running.
        changed = std::getenv("ORVANE_OVERLAP_PROBE") != nullptr;
        if (!changed)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // This start already finds the probe set to '1', so it counts as the state to give back. Only
    // the first script's start found it unset, and so that script's end removes it.
    const bool secondResult = second.interpreter.interprete(
        L"import os, sys\nassert os.environ.get('ORVANE_OVERLAP_PROBE') == '1'\n"
        L"sys.orvane_overlap.set()");
    worker.join();
    EXPECT_TRUE(changed);
    EXPECT_TRUE(firstResult) << utf8(first.interpreter.getErrorMessage());
    EXPECT_TRUE(secondResult) << utf8(second.interpreter.getErrorMessage());
    EXPECT_EQ(std::getenv("ORVANE_OVERLAP_PROBE"), nullptr);
    // Python's own copy in os.environ has to be rid of the probe as well, besides the C
    // environment checked above.
    EXPECT_TRUE(second.interpreter.interprete(
        L"import os, sys\nassert 'ORVANE_OVERLAP_PROBE' not in os.environ\n"
        L"del sys.orvane_overlap"))
        << utf8(second.interpreter.getErrorMessage());
}

TEST(PythonInterpreter, EmbedsTheBuildsInterpreterWithoutTheWorkingFolderOnThePath)
{
    // The process id in the name keeps test processes that run side by side out of each other's
    // folder.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("orvane-scripthost-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    // If the working folder were on Python's path, the import would find this module and raise
    // RuntimeError; ModuleNotFoundError therefore shows that the folder was not searched.
    std::ofstream(folder / "orvane_shadow_probe.py") << "raise RuntimeError('imported')\n";
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(folder);

    PythonInterpreter interpreter;
    EXPECT_FALSE(interpreter.interprete(L"import orvane_shadow_probe"));
    // The text is copied and the working folder put back before the check, so the temporary folder
    // can be removed whatever the result is.
    const std::wstring error = interpreter.getErrorMessage();
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(folder);
    EXPECT_TRUE(contains(error, L"ModuleNotFoundError")) << utf8(error);

    // The path is widened byte by byte and set between single quotes in the script, so it has to
    // be plain ASCII without quotes or backslashes. The version check expects Python 3.11.
    const std::string executable = SCRIPTHOST_PYTHON_EXECUTABLE;
    EXPECT_TRUE(interpreter.interprete(
        L"import sys\nassert sys.executable == '" +
        std::wstring(executable.begin(), executable.end()) +
        L"', sys.executable\nassert sys.version_info[:2] == (3, 11), sys.version"))
        << utf8(interpreter.getErrorMessage());
}
// Ctrl+C and the other signals stay with the program, also after a script imported signal
// (which installs Python's own Ctrl+C handler).
TEST(PythonInterpreter, LeavesSignalsToTheProgram)
{
    struct sigaction before[3];
    const int signals[3] = {SIGINT, SIGPIPE, SIGXFSZ};
    // With a null new action sigaction only reports the current one. Python itself ignores SIGPIPE
    // and SIGXFSZ when it starts with its signal handling on, which is why these two are compared
    // besides SIGINT.
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(::sigaction(signals[i], nullptr, &before[i]), 0);
    PythonInterpreter interpreter;
    ASSERT_TRUE(interpreter.interprete(L"import signal, threading, subprocess"))
        << utf8(interpreter.getErrorMessage());
    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(signals[i]);
        struct sigaction after;
        ASSERT_EQ(::sigaction(signals[i], nullptr, &after), 0);
        EXPECT_EQ(after.sa_handler, before[i].sa_handler);
    }
}

TEST(PythonInterpreter, PrintedOutputIsFlushedAfterEveryRun)
{
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() /
        ("orvane-scripthost-out-" + std::to_string(getpid()) + ".txt");
    PythonInterpreter interpreter;
    // Empties the C buffer first, so earlier test output does not end up in the file.
    std::fflush(stdout);
    // Keeps a second descriptor for the real standard output, from which descriptor 1 is restored
    // after the scripts.
    const int saved = ::dup(1);
    const int target = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Both checks come before descriptor 1 is redirected, so a failure returns with standard
    // output still in place.
    ASSERT_GE(saved, 0);
    ASSERT_GE(target, 0);
    ::dup2(target, 1);
    // The results are only stored while descriptor 1 points to the file; a failing assertion here
    // would write its message into the file.
    const bool printed = interpreter.interprete(L"print('gedruckt \u00e4')");
    // The output printed before the exception has to be flushed too.
    const bool failed = interpreter.interprete(L"print('davor'); raise ValueError()");
    ::dup2(saved, 1);
    ::close(saved);
    ::close(target);
    std::ifstream in(file);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove(file);
    EXPECT_TRUE(printed);
    EXPECT_FALSE(failed);
    // Both lines are in the file although Python goes on running, so the text cannot have come
    // from a flush at its shutdown.
    EXPECT_EQ(text, "gedruckt \xc3\xa4\ndavor\n");
}
TEST(PythonInterpreter, StreamThatAScriptSetIsFlushedAfterItsRun)
{
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() /
        ("orvane-scripthost-stream-" + std::to_string(getpid()) + ".txt");
    PythonInterpreter interpreter;
    // The text passes through two buffers, that of the TextIOWrapper and that of the binary file
    // below it. The file is read right after the run without closing the stream, so "im Puffer" is
    // there only if the run flushed sys.stdout itself.
    ASSERT_TRUE(interpreter.interprete(L"import io, sys\nsys.stdout = io.TextIOWrapper(open('" +
                                       file.wstring() +
                                       L"', 'wb'), encoding='utf-8')\nprint('im Puffer')"))
        << utf8(interpreter.getErrorMessage());
    std::ifstream in(file);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "im Puffer\n");
    // sys.stdout belongs to the whole process, so the standard stream has to come back before
    // later scripts print.
    EXPECT_TRUE(interpreter.interprete(L"sys.stdout.close(); sys.stdout = sys.__stdout__"));
    std::filesystem::remove(file);
}
} // namespace

TEST(PythonInterpreter, ScriptThreadsThatOutliveTheirRecordNeverReachItsFreedObjects)
{
    // Three threads of each record append as fast as they can while the record's objects go;
    // each ends at the RuntimeError that the cut link gives it.
    constexpr int RECORDS = 10;
    // Must agree with range(3) in the script below, whose barrier of 4 counts the three threads
    // and the script itself.
    constexpr int THREADS = 3;
    {
        // Puts a module with a list into sys.modules, where it outlives the interpreter; threads
        // of records that are already gone report their end there.
        PythonInterpreter setup;
        ASSERT_TRUE(
            setup.interprete(L"import sys, types\n"
                             L"sys.modules['orvane_race'] = types.ModuleType('orvane_race')\n"
                             L"sys.modules['orvane_race'].ended = []"));
    }
    for (int i = 0; i < RECORDS; ++i)
    {
        auto record = std::make_unique<Record>();
        // The script returns only once its three threads have passed the barrier, so they are
        // running when the record goes. As daemon threads they do not hold up Python's shutdown.
        ASSERT_TRUE(record->interpreter.interprete(
            L"import threading, orvane_race\n"
            L"started = threading.Barrier(4)\n"
            // The record's names are gone when it ends: the thread keeps what it needs.
            L"def keep_appending(c, p, ended=orvane_race.ended):\n"
            L"    started.wait()\n"
            L"    try:\n"
            L"        while True:\n"
            L"            c.append('x' * 64)\n"
            L"            p.writeLine('y')\n"
            L"    except RuntimeError:\n"
            L"        ended.append(1)\n"
            L"for _ in range(3):\n"
            L"    threading.Thread(target=keep_appending, args=(cmd, prot), daemon=True).start()\n"
            L"started.wait()\n"))
            << UTILITIES::wideToNarrow(record->interpreter.getErrorMessage());
        // Destroys the commands and the protocol while the threads go on calling append and
        // writeLine on their Python objects.
        record.reset();
    }
    PythonInterpreter check;
    // Waits for the 10 * 3 = 30 threads to report, for at most 120 seconds. The sleep lets the
    // other threads run; a thread that never met the RuntimeError would leave the list short.
    EXPECT_TRUE(check.interprete(L"import orvane_race, time\n"
                                 L"end = time.monotonic() + 120\n"
                                 L"while len(orvane_race.ended) < " +
                                 std::to_wstring(RECORDS * THREADS) +
                                 L" and time.monotonic() < end:\n"
                                 L"    time.sleep(0.01)\n"
                                 L"assert len(orvane_race.ended) == " +
                                 std::to_wstring(RECORDS * THREADS) + L", orvane_race.ended\n"))
        << UTILITIES::wideToNarrow(check.getErrorMessage());
}

TEST(PythonInterpreter, AScriptsChangesToTheProcessEndWithIt)
{
    const std::filesystem::path folder = std::filesystem::current_path();
    // umask sets the new mask and returns the old one, so this both fixes the starting value and
    // keeps the program's mask for the end of the test.
    const mode_t mask = ::umask(022);
    PythonInterpreter interpreter;
    // os.environ changes Python's copy and the C environment, while os.putenv changes the C
    // environment alone, so the two have to be restored separately.
    EXPECT_TRUE(interpreter.interprete(L"import os\n"
                                       L"os.chdir('/')\n"
                                       L"os.umask(0o777)\n"
                                       L"os.environ['ORVANE_SCRIPT_SET'] = 'x'\n"
                                       L"os.putenv('ORVANE_SCRIPT_PUT', 'y')\n"
                                       L"os.environ['PATH'] = '/x'\n"));
    EXPECT_EQ(std::filesystem::current_path(), folder);
    // Setting the same mask again returns the current one: 022 here, and 0777 if the script's mask
    // had stayed.
    EXPECT_EQ(::umask(022), 022u);
    EXPECT_EQ(std::getenv("ORVANE_SCRIPT_SET"), nullptr);
    EXPECT_EQ(std::getenv("ORVANE_SCRIPT_PUT"), nullptr);
    EXPECT_STRNE(std::getenv("PATH"), "/x");
    EXPECT_TRUE(interpreter.interprete(
        L"assert 'ORVANE_SCRIPT_SET' not in os.environ and os.environ['PATH'] != '/x'"))
        << UTILITIES::wideToNarrow(interpreter.getErrorMessage());

    // os._exit would normally end the process at once without an exception. Within a script it
    // arrives as SystemExit, also under its name in posix, and even status 0 counts as a failed
    // run.
    for (const wchar_t* exit :
         {L"import os\nos._exit(0)", L"import posix\nposix._exit(4)", L"import sys\nsys.exit(0)"})
    {
        SCOPED_TRACE(UTILITIES::wideToNarrow(exit));
        EXPECT_FALSE(interpreter.interprete(exit));
        EXPECT_TRUE(contains(interpreter.getErrorMessage(), L"SystemExit"));
    }
    // A process that a script forks still ends through the real call.
    EXPECT_TRUE(interpreter.interprete(L"import os\n"
                                       L"pid = os.fork()\n"
                                       L"if pid == 0:\n"
                                       L"    os._exit(7)\n"
                                       L"assert os.waitpid(pid, 0)[1] == 7 << 8\n"))
        << UTILITIES::wideToNarrow(interpreter.getErrorMessage());
    ::umask(mask);
}

// The process's umask, read by setting it (the tests run one at a time in their process).
mode_t umaskNow()
{
    // There is no call that only reads the mask: with 027 in force, the first call returns 027 and
    // leaves 022, and the second puts 027 back. Files made by another thread in between would get
    // the wrong mask.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

TEST(PythonInterpreter, EveryWayOfChangingTheProcessEndsWithTheScript)
{
    const std::filesystem::path folder = std::filesystem::current_path();
    // 027 differs both from the 022 that umaskNow sets for a moment and from the scripts' 0777, so
    // a mask left over from either would show.
    const mode_t programMask = ::umask(027);
    ::setenv("ORVANE_KEPT", "kept", 1);
    // The cases reach the same process state by different routes: through os, through posix, from
    // a thread, and through the C library, which Python's os functions do not notice. The last one
    // fails after its changes, and those must go as well.
    const struct Case
    {
        const char* name;
        std::wstring script;
    } cases[] = {
        {"os.fchdir", L"import os\nfd = os.open('/', os.O_RDONLY)\nos.fchdir(fd)\nos.close(fd)"},
        {"posix.umask", L"import posix\nposix.umask(0o777)"},
        {"os.unsetenv", L"import os\nos.unsetenv('ORVANE_KEPT')"},
        {"os.environ.pop", L"import os\nos.environ.pop('PATH')"},
        {"os.environ.clear", L"import os\nos.environ.clear()"},
        {"a thread of the script",
         L"import os, threading\n"
         L"t = threading.Thread(target=lambda: (os.chdir('/'), os.umask(0o777),"
         L" os.putenv('ORVANE_KEPT', 'changed')))\n"
         L"t.start()\nt.join()"},
        {"the C library through ctypes", L"import ctypes\n"
                                         L"libc = ctypes.CDLL(None)\n"
                                         L"assert libc.chdir(b'/') == 0\n"
                                         L"libc.umask(0o777)\n"
                                         L"assert libc.setenv(b'ORVANE_KEPT', b'changed', 1) == 0\n"
                                         L"assert libc.setenv(b'ORVANE_C_SET', b'x', 1) == 0"},
        {"a failing script", L"import os\nos.chdir('/')\nos.umask(0o777)\nraise ValueError('x')"},
    };
    // The reference copy of os.environ is a plain dict, so later changes to os.environ do not
    // reach it, and it sits in sys.modules, where a later script can import it.
    PythonInterpreter interpreter;
    // Python's os.environ is its own copy, taken when Python started.
    ASSERT_TRUE(interpreter.interprete(L"import os, sys, types\n"
                                       L"state = types.ModuleType('orvane_state')\n"
                                       L"state.environ = dict(os.environ)\n"
                                       L"sys.modules['orvane_state'] = state\n"));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The result is not checked, because one of the scripts ends in a ValueError by design;
        // what counts is the state afterwards.
        interpreter.interprete(c.script);
        EXPECT_EQ(std::filesystem::current_path(), folder);
        EXPECT_EQ(umaskNow(), 027u);
        ASSERT_NE(std::getenv("ORVANE_KEPT"), nullptr);
        EXPECT_STREQ(std::getenv("ORVANE_KEPT"), "kept");
        EXPECT_EQ(std::getenv("ORVANE_C_SET"), nullptr);
        // Asks Python itself, since os.environ could still differ after the C environment has been
        // restored.
        EXPECT_TRUE(interpreter.interprete(L"import os, orvane_state\n"
                                           L"assert dict(os.environ) == orvane_state.environ\n"
                                           L"assert os.getcwd() == " +
                                           UTILITIES::narrowToWide("'" + folder.string() + "'")))
            << UTILITIES::wideToNarrow(interpreter.getErrorMessage());
    }
    EXPECT_TRUE(interpreter.interprete(L"import sys\ndel sys.modules['orvane_state']"));
    ::unsetenv("ORVANE_KEPT");
    ::umask(programMask);
}

TEST(PythonInterpreter, WhatTheProgramChangesBetweenScriptsIsWhatTheNextScriptGivesBack)
{
    const std::filesystem::path folder = std::filesystem::current_path();
    const mode_t programMask = ::umask(022);
    PythonInterpreter interpreter;
    // The same text runs again after the program has changed its state, so the second run must not
    // give back what the first one found.
    const std::wstring changeAll = L"import os\nos.chdir('/')\nos.umask(0o777)\n"
                                   L"os.environ['ORVANE_PROGRAM'] = 'script'\n";
    ASSERT_TRUE(interpreter.interprete(changeAll));
    EXPECT_EQ(umaskNow(), 022u);
    EXPECT_EQ(std::getenv("ORVANE_PROGRAM"), nullptr);

    // The program moves on; the next script's changes go back to the program's new state.
    const std::filesystem::path elsewhere = std::filesystem::temp_directory_path();
    // The program now changes all three things itself: the folder, the mask and the variable that
    // the script had set.
    std::filesystem::current_path(elsewhere);
    ::umask(077);
    ::setenv("ORVANE_PROGRAM", "program", 1);
    // A script that changes nothing must leave the new state alone. Were the state of an earlier
    // start put back here, the checks after the next run would find the old folder and mask.
    EXPECT_TRUE(interpreter.interprete(L"pass"));
    ASSERT_TRUE(interpreter.interprete(changeAll));
    EXPECT_EQ(std::filesystem::current_path(), elsewhere);
    EXPECT_EQ(umaskNow(), 077u);
    EXPECT_STREQ(std::getenv("ORVANE_PROGRAM"), "program");

    // Later tests in the process expect the folder, the variable and the mask as they were before.
    std::filesystem::current_path(folder);
    ::unsetenv("ORVANE_PROGRAM");
    ::umask(programMask);
}

TEST(PythonInterpreter, UmaskBehavesAsPythonsOwn)
{
    const mode_t programMask = ::umask(022);
    PythonInterpreter interpreter;
    // os and posix must show the same function object under its usual name. Each call returns the
    // mask that was in force: the first finds 022 and sets 027, the second finds 027 and sets 022.
    EXPECT_TRUE(interpreter.interprete(L"import os, posix\n"
                                       L"assert os.umask is posix.umask\n"
                                       L"assert os.umask.__name__ == 'umask'\n"
                                       L"assert os.umask(0o027) == 0o022\n"
                                       L"assert os.umask(0o022) == 0o027\n"))
        << UTILITIES::wideToNarrow(interpreter.getErrorMessage());
    // A text is no mask, and Python's umask takes its argument by position only, so mask=0 is a
    // TypeError too.
    for (const wchar_t* wrong : {L"import os\nos.umask('x')", L"import os\nos.umask(mask=0)"})
    {
        EXPECT_FALSE(interpreter.interprete(wrong));
        EXPECT_TRUE(contains(interpreter.getErrorMessage(), L"TypeError"));
    }
    // The refused calls must not have changed the mask.
    EXPECT_EQ(umaskNow(), 022u);
    ::umask(programMask);
}

TEST(PythonInterpreter, AScriptThatComesAgainRunsAsItsFirstRunDid)
{
    PythonInterpreter setup;
    // Replaces the function that shows warnings by one that collects their texts. It is shared by
    // the whole process, so the original is kept in the module and put back at the end, along with
    // the number of filters for comparison.
    ASSERT_TRUE(setup.interprete(L"import sys, types, warnings\n"
                                 L"seen = types.ModuleType('orvane_warned')\n"
                                 L"seen.messages = []\n"
                                 L"seen.filters = len(warnings.filters)\n"
                                 L"sys.modules['orvane_warned'] = seen\n"
                                 L"seen.show = warnings.showwarning\n"
                                 L"warnings.showwarning = lambda message, *rest: "
                                 L"seen.messages.append(str(message))\n"));
    // A script whose compilation warns warns every time; one that compiles silently runs with
    // its own names every time; a failing one reports its own line every time.
    for (int i = 0; i < 4; ++i)
    {
        SCOPED_TRACE(i);
        Record record;
        // Python warns about "is" with a literal while it compiles, not while it runs. If the
        // second pass ran code kept from the first without the warning, the count at the end would
        // be less than four.
        EXPECT_TRUE(record.interpreter.interprete(L"x = 1 is 1\n"));
        // "names" exists only after this script has run, so each new record has to go through the
        // NameError branch and count 1. A list kept from the pass before would give 2.
        ASSERT_TRUE(record.interpreter.interprete(L"try:\n    names\nexcept NameError:\n"
                                                  L"    names = []\nnames.append(1)\n"
                                                  L"cmd.append(str(len(names)))\n"))
            << utf8(record.interpreter.getErrorMessage());
        EXPECT_EQ(record.commands.getCommands(), std::vector<std::wstring>{L"1"});
        EXPECT_FALSE(record.interpreter.interprete(L"a = 1\nb = undefined_name\n"));
        EXPECT_TRUE(contains(record.interpreter.getErrorMessage(), L"line 2"));
        EXPECT_TRUE(contains(record.interpreter.getErrorMessage(), L"undefined_name"));
    }
    // Four passes must give exactly four warnings, and the runs must not have added or removed a
    // warning filter. The checks come after showwarning is back, so their failure leaves the
    // original in place.
    EXPECT_TRUE(setup.interprete(L"import orvane_warned as seen, warnings, sys\n"
                                 L"warnings.showwarning = seen.show\n"
                                 L"assert len(seen.messages) == 4, seen.messages\n"
                                 L"assert all('is' in m for m in seen.messages), seen.messages\n"
                                 L"assert len(warnings.filters) == seen.filters\n"
                                 L"del sys.modules['orvane_warned']\n"))
        << utf8(setup.getErrorMessage());
}
