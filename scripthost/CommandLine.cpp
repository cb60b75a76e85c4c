/*
 * Keeps an ordered list of command texts as bytes and lets Python scripts append to it and read
 * it. A script call enters through the METHODS table, has its arguments checked, and then runs
 * inside callFromScript, where targetOf finds the C++ object to work on. Script objects are made
 * from the link that PythonBase owns, not from the list itself, so the destructor must cut that
 * link before the list goes. C++ callers use the member functions directly, with UTF-8 or wide
 * text.
 */
#include "scripthost/CommandLine.h"

#include "scripthost/PythonLink.h"
#include "scripthost/ScriptClass.h"
#include "utilities/StringHelpers.h"

#include <utility>

namespace py = pybind11;

namespace SCRIPTHOST
{
namespace
{
using Reference = ScriptReference<CommandLine>;
using Class = ScriptClass<CommandLine>;

// Python passes keyword names apart from count, which covers positional arguments only. Without
// this test a call such as append(x, y=1) would arrive with count 1 and be accepted.
bool hasKeywords(PyObject* keywordNames)
{
    return keywordNames != nullptr && PyTuple_GET_SIZE(keywordNames) != 0;
}

PyObject* append(PyObject* self, PyObject* const* arguments, Py_ssize_t count,
                 PyObject* keywordNames)
{
    if (count != 1 || hasKeywords(keywordNames))
        return raiseIncompatibleArguments(
            "append", "(self: scripthost.CommandLine, arg0: object) -> None", self, arguments,
            count, keywordNames);
    return callFromScript(
        [self, arguments]
        {
            bool isText = false;
            std::string text = scriptText(arguments[0], "append", isText);
            targetOf<CommandLine>(self).appendA(std::move(text));
            Py_RETURN_NONE;
        });
}

// The index as the script gave it: an int or what converts to one, never a float.
bool indexOf(PyObject* value, long long& index)
{
    // Floats are refused first because PyNumber_Long further down would cut 2.7 to 2.
    if (PyFloat_Check(value))
        return false;
    index = PyLong_AsLongLong(value);
    // -1 is both a valid result and the error mark, so only a pending exception tells them apart.
    if (index != -1 || !PyErr_Occurred())
        return true;
    // The kind of error must be read before it is cleared. Only a TypeError leads to the second
    // attempt, for objects that convert through __int__ alone; an int too large for long long
    // fails at once. Errors are cleared because the caller raises its own.
    const bool typeError = PyErr_ExceptionMatches(PyExc_TypeError);
    PyErr_Clear();
    if (!typeError || !PyNumber_Check(value))
        return false;
    PyObject* number = PyNumber_Long(value);
    if (number == nullptr)
    {
        PyErr_Clear();
        return false;
    }
    index = PyLong_AsLongLong(number);
    Py_DECREF(number);
    if (index == -1 && PyErr_Occurred())
    {
        PyErr_Clear();
        return false;
    }
    return true;
}

PyObject* getCommand(PyObject* self, PyObject* const* arguments, Py_ssize_t count,
                     PyObject* keywordNames)
{
    long long index = 0;
    if (count != 1 || hasKeywords(keywordNames) || !indexOf(arguments[0], index))
        return raiseIncompatibleArguments("getCommand",
                                          "(self: scripthost.CommandLine, arg0: int) -> str",
                                          self, arguments, count, keywordNames);
    return callFromScript(
        [self, index]
        {
            const CommandLine& commands = targetOf<CommandLine>(self);
            std::wstring text;
            // The range is checked in long long before the cast. Otherwise 4294967296 would wrap
            // to 0 in a 32-bit unsigned int and return the first text. An index out of range,
            // negative ones included, gives an empty str.
            if (index >= 0 && index < static_cast<long long>(commands.getNCommands()))
                text = UTILITIES::decodeUtf8(commands.getCommand(static_cast<unsigned int>(index)));
            PyObject* result =
                PyUnicode_FromWideChar(text.data(), static_cast<Py_ssize_t>(text.size()));
            if (result == nullptr)
                throw py::error_already_set();
            return result;
        });
}

PyObject* getNCommands(PyObject* self, PyObject* const* arguments, Py_ssize_t count,
                       PyObject* keywordNames)
{
    if (count != 0 || hasKeywords(keywordNames))
        return raiseIncompatibleArguments("getNCommands", "(self: scripthost.CommandLine) -> int",
                                          self, arguments, count, keywordNames);
    return callFromScript(
        [self] { return PyLong_FromUnsignedLong(targetOf<CommandLine>(self).getNCommands()); });
}

// The functions take four arguments while PyCFunction declares two, hence the cast. The flags
// METH_FASTCALL | METH_KEYWORDS in the table tell Python the real signature, so flags and
// functions must change together.
template <class Function> PyCFunction method(Function function)
{
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(function));
}

// Python keeps pointers into this table, so it has to live as long as the class does. The null
// entry marks its end.
PyMethodDef METHODS[] = {
    {"append", method(&append), METH_FASTCALL | METH_KEYWORDS,
     "append(self: scripthost.CommandLine, arg0: object) -> None\n"},
    {"getCommand", method(&getCommand), METH_FASTCALL | METH_KEYWORDS,
     "getCommand(self: scripthost.CommandLine, arg0: int) -> str\n"},
    {"getNCommands", method(&getNCommands), METH_FASTCALL | METH_KEYWORDS,
     "getNCommands(self: scripthost.CommandLine) -> int\n"},
    {nullptr, nullptr, 0, nullptr}};
} // namespace

CommandLine::CommandLine() : PythonBase("CommandLine") {}

CommandLine::CommandLine(const CommandLine& other) = default;

// The texts are replaced but the link stays, so scripts already bound to this object see the
// assigned list.
CommandLine& CommandLine::operator=(const CommandLine& other) = default;

// The base destructor cuts the link as well, but only after m_commands is destroyed, when a
// running script call could still be using it.
CommandLine::~CommandLine() { cutLink(); }

void CommandLine::appendA(const std::string& text) { m_commands.push_back(text); }

void CommandLine::appendA(std::string&& text) { m_commands.push_back(std::move(text)); }

bool CommandLine::appendW(const std::wstring& text)
{
    // Encoding goes into a separate string, so a failure leaves the list as it was.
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

PyObject* CommandLine::newScriptObject() const
{
    // The class exists before its first object.
    py::object type = py::reinterpret_steal<py::object>(getClassDefinition());
    return Class::wrap(std::make_unique<Reference>(getLink()));
}

PyObject* CommandLine::getClassDefinition() const
{
    return Class::typeObject("scripthost.CommandLine", METHODS, "scripthost.CommandLine()",
                             "__init__(self: scripthost.CommandLine) -> None\n");
}
} // namespace SCRIPTHOST
