#pragma once

#include "support/MappingFileText.h"
#include "support/ScratchFolder.h"

#include <string>
#include <vector>

namespace TESTING
{
// Writes records.csv (one text column "a", one record per value) and its format file into the
// folder and returns the arguments of a batch-command run over them: one command of the program
// with the script. With a protocol file named, the protocol goes there.
inline std::vector<std::string> batchCommandRun(const ScratchFolder& folder,
                                                const std::vector<std::string>& values,
                                                const std::string& program,
                                                const std::string& script,
                                                const std::string& protocolFile = std::string())
{
    folder.write("format.xml", textColumnsFormat({"a"}));
    std::string csv = "a\n";
    for (const std::string& value : values)
        csv += value + "\n";
    folder.write("records.csv", csv);
    std::vector<std::string> args = {
        "--importer=CSV",           "-dataStorageFormatFile=format.xml",
        "-tokenDelimiter=|",        "-sourceFile=records.csv",
        "--exporter=Batchbefehl",   "-BATCHCOMMAND_TITLE=command",
        "-batchCommand=" + program, "-batchParameters=" + script,
        "-batchType=Extern",        "-dirFilter="};
    if (!protocolFile.empty())
        args.insert(args.end(), {"--programSettings", "-useExternalFileForProtocol=true",
                                 "-filenameOfExternalProtocol=" + protocolFile});
    return args;
}
} // namespace TESTING
