#pragma once

#include "imgjobs/ImgjobsExport.h"
#include "utilities/BatchJob.h"

#include <string>
#include <vector>

#ifndef UTILITIES_NARROW_STRING
#error                                                                                             \
    "ImagineBatchJob belongs to the narrow build of the imaging library; the program runs it through the program runImagineBatch."
#endif

namespace IMGJOBS
{
// Runs a program of the imaging toolkit, found in the folders of "ERDAS_BIN_PATH" (split at
// ":"), with its arguments in a parameter file ("@<file>" as its only argument) or on the command
// line. The parameter file lives in a private folder below $TMPDIR for the run only.
class IMGJOBS_EXPORT ImagineBatchJob : public UTILITIES::BatchJob
{
public:
    // timeoutSeconds: the value with all bits set waits without limit.
    explicit ImagineBatchJob(unsigned long timeoutSeconds = static_cast<unsigned long>(-1));
    ImagineBatchJob(const ImagineBatchJob&) = default;
    ImagineBatchJob& operator=(const ImagineBatchJob&) = default;
    ~ImagineBatchJob() override;

    // With a parameter file, the text is cut into arguments by splitArguments.
    bool run(const std::string& program, const std::string& arguments) override;
    // UTF-32 texts, converted to UTF-8.
    virtual bool run(const std::wstring& program, const std::wstring& arguments);
    // Writes the parameter file and runs the program with it.
    bool run(const std::string& program, const std::vector<std::string>& arguments);

    // The file that run would start for a program name without folder: the first executable
    // regular file along the search path (in each folder the name, then the name with "exe",
    // "bat" and "com" in place of its extension); empty when there is none.
    std::string findProgram(const std::string& program) const;
    // Whether run would start this installation's own program of that name, the one in the
    // "bin" folder of the imaging installation beside this library.
    bool startsOwnProgram(const std::string& program) const;
    // Does the work of this installation's own program inside this process, with the arguments
    // it would get: messages on standard error as from the program; a status other than 0 fails
    // with the message run gives for it. Arguments that a parameter file cannot hold fail as run
    // fails for them.
    bool runHere(const std::string& program, const std::vector<std::string>& arguments,
                 int (*work)(const std::vector<std::string>& arguments));

    void setCreateParameterFile(bool create) { createParameterFile = create; }
    bool getCreateParameterFile() const { return createParameterFile; }

    // Cuts an argument text at single blanks; pieces inside double quotes are joined again with
    // one blank, quotes kept. Adjacent blanks outside quotes give an empty argument.
    static std::vector<std::string> splitArguments(const std::string& text);

protected:
    // Creates a private folder below $TMPDIR (a PrivateFolder "orvane-imagine-", so that one a
    // killed run left goes with the next) and writes the parameter file into it (mode 0600):
    // the number of arguments plus one, the program name as given, one argument per line. path
    // receives the file's path. False, with the job's error text, when it cannot be written.
    bool buildParameterFile(const std::string& program, const std::vector<std::string>& arguments,
                            std::string& path);

    bool createParameterFile = true;
};
} // namespace IMGJOBS
