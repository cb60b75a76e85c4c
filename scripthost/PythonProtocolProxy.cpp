/*
 * Gives scripts a writeLine method that passes each line on to a protocol of the main program. A
 * Python call enters through the free function writeLine, which turns the argument into bytes,
 * finds the C++ proxy through its link and picks the narrow or the wide writer. The proxy's own
 * methods then forward to the target, or do nothing when it is null. Python objects made from an
 * existing proxy hold just a link to it, which its destructor cuts.
 */
#include "scripthost/PythonProtocolProxy.h"

#include "scripthost/PythonLink.h"
#include "scripthost/ScriptClass.h"
#include "utilities/Protocol.h"
#include "utilities/StringHelpers.h"

namespace py = pybind11;

// The target is a protocol of the main program, built with wide program text; only its text
// writers are called from here, whose signatures are the same in both builds.
namespace SCRIPTHOST
{
namespace
{
using Reference = ScriptReference<PythonProtocolProxy>;
using Class = ScriptClass<PythonProtocolProxy>;

PyObject* writeLine(PyObject* self, PyObject* const* arguments, Py_ssize_t count,
                    PyObject* keywordNames)
{
    // count covers positional arguments alone, so writeLine(text="x") arrives with count 0 and one
    // keyword name, and raises TypeError.
    if (count != 1 || (keywordNames != nullptr && PyTuple_GET_SIZE(keywordNames) != 0))
        return raiseIncompatibleArguments(
            "writeLine", "(self: scripthost.PythonProtocolProxy, arg0: object) -> None", self,
            arguments, count, keywordNames);
    // C++ exceptions must not unwind into Python's C code; the wrapper turns them into Python
    // errors.
    return callFromScript(
        [self, arguments]
        {
            bool isText = false;
            // The argument is converted before the target is looked up, so writeLine(5) raises
            // TypeError even when the proxy is already gone.
            const std::string bytes = scriptText(arguments[0], "writeLine", isText);
            PythonProtocolProxy& proxy = targetOf<PythonProtocolProxy>(self);
            if (isText)
                proxy.writeLineW(UTILITIES::decodeUtf8(bytes));
            else
                proxy.writeLineA(bytes);
            Py_RETURN_NONE;
        });
}

// Python keeps pointers into this table, so it must live as long as the type.
PyMethodDef METHODS[] = {
    {"writeLine",
     reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&writeLine)),
     METH_FASTCALL | METH_KEYWORDS,
     "writeLine(self: scripthost.PythonProtocolProxy, arg0: object) -> None\n"},
    {nullptr, nullptr, 0, nullptr}};
} // namespace

PythonProtocolProxy::PythonProtocolProxy(UTILITIES::Protocol* target)
    : PythonBase("PythonProtocolProxy"), m_target(target)
{
}

PythonProtocolProxy::PythonProtocolProxy(const PythonProtocolProxy& other) = default;

PythonProtocolProxy& PythonProtocolProxy::operator=(const PythonProtocolProxy& other) = default;

// Cut before the members go, so a script that kept the object gets a RuntimeError.
PythonProtocolProxy::~PythonProtocolProxy() { cutLink(); }

void PythonProtocolProxy::writeLineA(const std::string& text)
{
    writeLine(text, UTILITIES::Protocol::NORMAL_OUTPUT);
}

void PythonProtocolProxy::writeLineW(const std::wstring& text)
{
    writeLine(text, UTILITIES::Protocol::NORMAL_OUTPUT);
}

void PythonProtocolProxy::writeLine(const std::string& text)
{
    if (m_target)
        m_target->writeLine(text);
}

void PythonProtocolProxy::writeLine(const std::wstring& text)
{
    if (m_target)
        m_target->writeLine(text);
}

void PythonProtocolProxy::writeLine(const std::string& text, unsigned int level)
{
    if (m_target)
        m_target->writeLine(text, level);
}

void PythonProtocolProxy::writeLine(const std::wstring& text, unsigned int level)
{
    if (m_target)
        m_target->writeLine(text, level);
}

PyObject* PythonProtocolProxy::newScriptObject() const
{
    // The class exists before its first object.
    py::object type = py::reinterpret_steal<py::object>(getClassDefinition());
    // The new object takes over the Reference, but not this proxy.
    return Class::wrap(std::make_unique<Reference>(getLink()));
}

PyObject* PythonProtocolProxy::getClassDefinition() const
{
    return Class::typeObject("scripthost.PythonProtocolProxy", METHODS,
                             "scripthost.PythonProtocolProxy()",
                             "__init__(self: scripthost.PythonProtocolProxy) -> None\n");
}
} // namespace SCRIPTHOST
