#pragma once

#include "ErrorHandler.h"
#include "String.h"

#include <cstdint>
#include <string>

namespace UTILITIES
{
// Runs one outside program and waits for it, with an optional time-out and optional capture of
// its standard output and standard error. No shell is involved: the argument text is cut into
// arguments by the Windows rules (blanks separate, double quotes group, \" is a literal quote).
// The program runs in a process group of its own with standard input at end of file; a time-out
// ends the whole group, and the program is killed when the thread that started it ends (so when
// the process ends, even by kill -9). The calling thread is blocked until the program has ended
// or was ended.
class BatchJob : public ErrorHandler
{
public:
    // timeoutSeconds: -1 (any negative value) waits without limit; 0 allows no waiting at all.
    explicit BatchJob(int timeoutSeconds);
    BatchJob(const BatchJob&) = default;
    BatchJob& operator=(const BatchJob&) = default;
    virtual ~BatchJob() = default;

    // Runs program with the argument text. A program given with a folder ("/" in it) is taken
    // from there; one without is searched in the folders of searchPath in order. A name without
    // extension is tried as it is and then with the extensions "exe", "bat" and "com"; a name
    // with an extension only with these three in its place. Only executable files count.
    // True when the program ended within the time-out with exit status 0 and, with
    // captureOutput, wrote nothing to standard error. Afterwards output holds the captured
    // standard output; the error text holds the failure or, with captureOutput, the captured
    // standard error. Without captureOutput the program's standard error goes on to ours, and
    // when the program ends with a status other than 0 or by a signal, the error text names
    // that end followed by the last lines the program wrote there (one per line).
    virtual bool run(const String& program, const String& arguments);

    // Ends the process groups of every program running now and lets no further one start, for
    // a run that is being stopped. Async-signal-safe: meant for signal handlers.
    static void stopAllPrograms();

    // Appends the fields of the variable's value, split at ":"; an unset variable adds nothing.
    void initSearchPath(const String& variableName);
    void clearSearchPath() { searchPath.clear(); }
    // The program path is shown in double quotes in the start failure message. The program
    // receives its own path as first argument and the split argument text after it either way.
    void setQuoteProgram(bool quote) { quoteProgram = quote; }
    void setCaptureOutput(bool capture) { captureOutput = capture; }
    // The line naming a program's end by status or signal in English ("Process 'x' ended with
    // status 1.") instead of German, for runs whose protocol is English.
    void setEnglishMessages(bool english) { englishMessages = english; }
    // The line that names a program's end with exitStatus, in the job's language.
    String exitStatusMessage(const String& program, int exitStatus) const;
    // The last non-empty lines of what a program wrote to standard error (UTF-8, else
    // Windows-1252), each with a line break before it; empty when it wrote none.
    static String lastErrorLines(const std::string& errorOutput);
    // The captured standard output is left as the program wrote it, in outputBytes, and output
    // stays empty: a caller that reads a long answer decodes only the parts it uses.
    void setKeepOutputBytes(bool keep) { keepOutputBytes = keep; }

    StringList searchPath;
    std::int32_t timeout; // milliseconds; negative: no limit
    bool quoteProgram = false;
    bool captureOutput = false;
    bool keepOutputBytes = false;
    bool englishMessages = false;
    std::uint32_t pipeBufferSize = 0; // bytes asked for each pipe; 0: the system's default
    String output;
    std::string outputBytes;
};
} // namespace UTILITIES
