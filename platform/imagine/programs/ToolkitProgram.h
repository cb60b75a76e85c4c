#pragma once

#include <string>
#include <vector>

namespace IMAGINE
{
// The work of one toolkit program. arguments[0] is the program's name, the program's own
// arguments follow. Returns the exit status; messages go to standard error through
// reportError. Work that writes files writes them completely or not at all.
using ToolkitMain = int (*)(const std::vector<std::string>& arguments);

// Exit statuses of the toolkit programs.
constexpr int TOOLKIT_OK = 0;
constexpr int TOOLKIT_FAILED = 1;
constexpr int TOOLKIT_BAD_ARGUMENTS = 2;

// The common start of every toolkit program: the arguments come from the parameter file named by
// a single argument "@<path>" (line 1: the number of items, line 2: the program name, then one
// argument per line) or from the command line; one pair of surrounding double quotes is removed
// from each argument. An exception ends the program with TOOLKIT_FAILED and a message.
int runToolkitProgram(int argc, char** argv, const std::string& name, ToolkitMain work);

// The work of a toolkit program run inside the calling process, as runToolkitProgram runs it in a
// process of its own: arguments[0] is the program's name; one pair of surrounding double quotes
// is removed from each argument, GDAL's messages go to standard error meanwhile, an exception
// gives TOOLKIT_FAILED and a message, and GDAL's block-cache limit and error state of the caller
// are given back afterwards. Returns the exit status. messages, when given, receives what the
// work wrote to standard error meanwhile (its own and GDAL's messages).
int runToolkitWorkHere(std::vector<std::string> arguments, const std::string& name,
                       ToolkitMain work, std::string* messages = nullptr);

// Reads a parameter file into arguments (program name first, surrounding quotes kept). False with
// a reason when the file cannot be read or its count does not match its lines.
bool readParameterFile(const std::string& path, std::vector<std::string>& arguments,
                       std::string& reason);

// Removes one pair of surrounding double quotes.
std::string unquoteArgument(const std::string& argument);

// Writes "<program>: <text>" and a line feed to standard error.
void reportError(const std::string& program, const std::string& text);
} // namespace IMAGINE
