#pragma once

#include "scripthost/PythonBase.h"

#include <string>
#include <vector>

namespace SCRIPTHOST
{
// Collects the command lines that a script builds; bound as "cmd" for the batch commands.
// Texts are kept as UTF-8 bytes (or as the bytes a script gave).
class SCRIPTHOST_API CommandLine : public PythonBase
{
public:
    CommandLine();
    CommandLine(const CommandLine& other);
    CommandLine& operator=(const CommandLine& other);
    ~CommandLine() override;

    // Appends the bytes unchanged.
    void appendA(const std::string& text);
    void appendA(std::string&& text);
    // Appends the text as UTF-8. False, nothing appended, when it holds a surrogate or a value
    // above U+10FFFF.
    bool appendW(const std::wstring& text);
    unsigned int getNCommands() const;
    // The text at index; empty when index is not below the count.
    std::string getCommand(unsigned int index) const;
    // Every text in order, decoded from UTF-8 (bytes that are no valid UTF-8 as Windows-1252).
    std::vector<std::wstring> getCommands() const;
    void clear();

    PyObject* newScriptObject() const override;
    PyObject* getClassDefinition() const override;

private:
    std::vector<std::string> m_commands;
};
} // namespace SCRIPTHOST
