#pragma once

#include "scripthost/PythonBase.h"

#include <string>

namespace UTILITIES
{
class Protocol;
}

namespace SCRIPTHOST
{
// Lets scripts write to the caller's protocol; bound as "prot" for the batch commands.
// Every line goes unchanged to the same writer of the target, which the proxy never owns.
class SCRIPTHOST_API PythonProtocolProxy : public PythonBase
{
public:
    // target may be null: every line is then dropped.
    explicit PythonProtocolProxy(UTILITIES::Protocol* target = nullptr);
    PythonProtocolProxy(const PythonProtocolProxy& other);
    PythonProtocolProxy& operator=(const PythonProtocolProxy& other);
    ~PythonProtocolProxy() override;

    // The line to the target's narrow (UTF-8) or wide writer, at message level 1.
    void writeLineA(const std::string& text);
    void writeLineW(const std::wstring& text);

    void writeLine(const std::string& text);
    void writeLine(const std::wstring& text);
    void writeLine(const std::string& text, unsigned int level);
    void writeLine(const std::wstring& text, unsigned int level);

    PyObject* newScriptObject() const override;
    PyObject* getClassDefinition() const override;

private:
    UTILITIES::Protocol* m_target;
};
} // namespace SCRIPTHOST
