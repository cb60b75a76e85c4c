#include "scripthost/CommandLine.h"

#include "scripthost/PythonLink.h"
#include "utilities/StringHelpers.h"

namespace py = pybind11;

namespace SCRIPTHOST
{
namespace
{
using Reference = ScriptReference<CommandLine>;
} // namespace

CommandLine::CommandLine() : PythonBase("CommandLine") {}

CommandLine::CommandLine(const CommandLine& other) = default;

CommandLine& CommandLine::operator=(const CommandLine& other) = default;

CommandLine::~CommandLine() { cutLink(); }

void CommandLine::appendA(const std::string& text) { m_commands.push_back(text); }

bool CommandLine::appendW(const std::wstring& text)
{
    std::string bytes;
    if (!UTILITIES::encodeUtf8(text, bytes))
        return false;
    m_commands.push_back(std::move(bytes));
    return true;
}

unsigned int CommandLine::getNCommands() const
{
    return static_cast<unsigned int>(m_commands.size());
}

std::string CommandLine::getCommand(unsigned int index) const
{
    return index < m_commands.size() ? m_commands[index] : std::string();
}

std::vector<std::wstring> CommandLine::getCommands() const
{
    std::vector<std::wstring> commands;
    commands.reserve(m_commands.size());
    for (const std::string& command : m_commands)
        commands.push_back(UTILITIES::decodeUtf8(command));
    return commands;
}

void CommandLine::clear() { m_commands.clear(); }

void CommandLine::addClassVariable(PyObject* nameSpace, const std::string& name)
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

PyObject* CommandLine::getClassDefinition() const
{
    if (PyObject* known = registeredClass<Reference>())
        return known;
    py::module_ scope = py::reinterpret_steal<py::module_>(PyModule_New("scripthost"));
    if (!scope)
        throw py::error_already_set();
    py::class_<Reference>(scope, "CommandLine")
        .def(py::init([] { return Reference(std::make_unique<CommandLine>()); }))
        .def("append",
             [](const Reference& self, const py::object& text)
             {
                 bool isText = false;
                 self.get().appendA(scriptText(text, "append", isText));
             })
        .def("getCommand",
             [](const Reference& self, long long index)
             {
                 const CommandLine& commands = self.get();
                 if (index < 0 || index >= static_cast<long long>(commands.getNCommands()))
                     return std::wstring();
                 return UTILITIES::decodeUtf8(
                     commands.getCommand(static_cast<unsigned int>(index)));
             })
        .def("getNCommands", [](const Reference& self) { return self.get().getNCommands(); });
    return py::object(scope.attr("CommandLine")).release().ptr();
}
} // namespace SCRIPTHOST
