#include "scripthost/PythonProtocolProxy.h"

#include "scripthost/PythonLink.h"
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
} // namespace

PythonProtocolProxy::PythonProtocolProxy(UTILITIES::Protocol* target)
    : PythonBase("PythonProtocolProxy"), m_target(target)
{
}

PythonProtocolProxy::PythonProtocolProxy(const PythonProtocolProxy& other) = default;

PythonProtocolProxy& PythonProtocolProxy::operator=(const PythonProtocolProxy& other) = default;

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

void PythonProtocolProxy::addClassVariable(PyObject* nameSpace, const std::string& name)
{
    // The class is made once per process; the Python lock guards the flag.
    static bool classMade = false;
    if (!classMade)
    {
        py::object type = py::reinterpret_steal<py::object>(getClassDefinition());
        classMade = true;
    }
    py::dict target = py::reinterpret_borrow<py::dict>(nameSpace);
    target[py::str(name)] = py::cast(Reference(getLink()));
}

PyObject* PythonProtocolProxy::getClassDefinition() const
{
    if (PyObject* known = registeredClass<Reference>())
        return known;
    py::module_ scope = py::reinterpret_steal<py::module_>(PyModule_New("scripthost"));
    if (!scope)
        throw py::error_already_set();
    py::class_<Reference>(scope, "PythonProtocolProxy")
        .def(py::init([] { return Reference(std::make_unique<PythonProtocolProxy>()); }))
        .def("writeLine",
             [](const Reference& self, const py::object& line)
             {
                 bool isText = false;
                 const std::string bytes = scriptText(line, "writeLine", isText);
                 PythonProtocolProxy& proxy = self.get();
                 if (isText)
                     proxy.writeLineW(UTILITIES::decodeUtf8(bytes));
                 else
                     proxy.writeLineA(bytes);
             });
    return py::object(scope.attr("PythonProtocolProxy")).release().ptr();
}
} // namespace SCRIPTHOST
