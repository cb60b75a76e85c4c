#pragma once

#include "scripthost/PythonBase.h"

#include <map>
#include <string>

namespace SCRIPTHOST
{
// The names that fresh namespaces of alike queues start with (see the .cpp).
struct NamespaceLayout;

// Runs scripts in the embedded Python 3. Python itself starts once per process, at the first
// start of an interpreter object, and runs until the process ends; each start of an interpreter
// object gets a namespace of its own, so the scripts of one object share their names and the
// next object starts clean. Any thread may use an interpreter, one at a time.
class SCRIPTHOST_API PythonInterpreter
{
public:
    // Starts the interpreter (see initInterpreter); a failed start is left in the error text.
    PythonInterpreter();
    PythonInterpreter(const PythonInterpreter&) = delete;
    PythonInterpreter& operator=(const PythonInterpreter&) = delete;
    ~PythonInterpreter();

    // Makes the object's Python class known to scripts under its class name.
    void addClassDefinition(PythonBase& object);
    // Queues object (not owned; it must live until the next interprete) to be bound under name
    // at the next interprete. False when the name is already queued; the first stays.
    bool addClassVariable(const std::string& name, PythonBase& object);
    // Queues a plain Python str under name, so that values need not be spliced into scripts.
    // False when the name is already queued or the text cannot be encoded as UTF-8.
    bool addTextVariable(const std::string& name, const std::wstring& text);
    // Runs the script as the text of a module named "<string>". False when it raised (the error
    // text then holds the traceback) or could not be run; never leaves a Python error pending.
    bool interprete(const std::wstring& script);

    // The last error; a later success does not clear it.
    std::wstring getErrorMessage() const { return m_errorMessage; }

protected:
    // Starts Python when the process has not yet done so and gives this object a fresh
    // namespace (made at its first use); a started object is closed first. False when Python
    // could not start.
    bool initInterpreter();
    // Drops the namespace and the queue.
    bool closeInterpreter();
    void addClassDefinition(PyObject* nameSpace, PythonBase& object);

private:
    // Makes the namespace of a started object when it has none yet; needs the Python lock.
    bool makeNamespace();
    bool bindQueue(NamespaceLayout* layout, bool fresh);

    std::wstring m_errorMessage;
    std::map<std::string, PythonBase*> m_queue;
    std::map<std::string, std::string> m_textQueue;
    bool m_started = false;
    PyObject* m_namespace = nullptr;
};
} // namespace SCRIPTHOST
