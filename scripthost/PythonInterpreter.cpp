#include "scripthost/PythonInterpreter.h"

#include "scripthost/PythonLink.h"
#include "utilities/StringHelpers.h"

#include <pybind11/embed.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace py = pybind11;

namespace SCRIPTHOST
{
namespace
{
const wchar_t* const DUPLICATE_VARIABLE_START =
    L"Eine Variable mit gleichem Namen ist bereits vorhanden ('";
const wchar_t* const DUPLICATE_VARIABLE_END = L"').";
const wchar_t* const UNKNOWN_PYTHON_ERROR = L"Unbekannter Fehler beim Ausführen von Python.";
const wchar_t* const SCRIPT_NOT_UTF8 =
    L"Das Skript enthält Zeichen, die nicht in UTF-8 darstellbar sind.";
const wchar_t* const TEXT_NOT_UTF8_START = L"Der Text der Variablen '";
const wchar_t* const TEXT_NOT_UTF8_END = L"' enthält Zeichen, die nicht in UTF-8 darstellbar sind.";
const wchar_t* const PYTHON_START_FAILED = L"Python konnte nicht gestartet werden: ";
const char* const SCRIPT_FILE_NAME = "<string>";

// Python runs from its first start until the process ends. Finalising it per record would
// invalidate the class objects made at the first start, and some extension modules (_decimal)
// cannot be initialised twice.
std::mutex g_startMutex;
bool g_pythonStarted = false;
std::string g_startError;
// The module "builtins", taken once at the start: the "__builtins__" of every namespace.
PyObject* g_builtins = nullptr;
// sys.stdout and sys.stderr as Python made them, unbuffered.
const char* const STANDARD_STREAMS[] = {"stdout", "stderr"};
PyObject* g_standardStreams[2] = {nullptr, nullptr};

// The class objects made so far, by class name. Never released: they live as long as Python.
// Guarded by its own mutex, so that queuing a variable of a known class needs no Python lock.
std::mutex g_definitionsMutex;
std::map<std::string, PyObject*>& addedClassDefinitions()
{
    static auto* definitions = new std::map<std::string, PyObject*>();
    return *definitions;
}

PyObject* findClassDefinition(const std::string& className)
{
    std::lock_guard<std::mutex> lock(g_definitionsMutex);
    const auto known = addedClassDefinitions().find(className);
    return known == addedClassDefinitions().end() ? nullptr : known->second;
}

// Keeps the first class object made for the name and returns the one kept (a borrowed
// reference); a second one made meanwhile by another thread is released.
PyObject* keepClassDefinition(const std::string& className, PyObject* definition)
{
    std::lock_guard<std::mutex> lock(g_definitionsMutex);
    const auto [known, added] = addedClassDefinitions().emplace(className, definition);
    if (!added)
        Py_DECREF(definition);
    return known->second;
}

// A script that calls os._exit would end the whole program, reporting whatever status it gave:
// it raises SystemExit instead, which fails the script like sys.exit does. A process forked by a
// script (multiprocessing) still ends through the real call.
const char* const EXIT_STAYS_IN_SCRIPT = R"(
def _orvane_keep_exit_in_script():
    import os, posix
    real_exit = os._exit
    program = os.getpid()
    def _exit(status):
        if os.getpid() != program:
            real_exit(status)
        raise SystemExit(status)
    _exit.__doc__ = real_exit.__doc__
    os._exit = _exit
    posix._exit = _exit
_orvane_keep_exit_in_script()
del _orvane_keep_exit_in_script
)";

// The process's umask, read without changing it: setting it to learn it would let files that
// other threads create meanwhile get the wrong mode.
mode_t currentUmask()
{
    std::FILE* status = std::fopen("/proc/self/status", "re");
    if (status != nullptr)
    {
        char line[256];
        unsigned int mask = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, status) != nullptr)
            found = std::sscanf(line, "Umask: %o", &mask) == 1;
        std::fclose(status);
        if (found)
            return static_cast<mode_t>(mask);
    }
    const mode_t mask = ::umask(077);
    ::umask(mask);
    return mask;
}

// The state of the process that a script may change for the whole run: the working folder, the
// environment (the C library's and Python's os.environ) and the umask. Taken before a script
// runs and put back after it, with the Python lock held.
class ProcessStateGuard
{
public:
    ProcessStateGuard()
        : m_folder(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)), m_umask(currentUmask())
    {
        for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
            m_environment.emplace_back(*entry);
        PyObject* os = PyImport_ImportModule("os");
        PyObject* mapping = os != nullptr ? PyObject_GetAttrString(os, "environ") : nullptr;
        m_pythonEnvironment = mapping != nullptr ? PyDict_New() : nullptr;
        if (m_pythonEnvironment != nullptr && PyDict_Update(m_pythonEnvironment, mapping) != 0)
            Py_CLEAR(m_pythonEnvironment);
        Py_XDECREF(mapping);
        Py_XDECREF(os);
        if (PyErr_Occurred())
            PyErr_Clear();
    }
    ProcessStateGuard(const ProcessStateGuard&) = delete;
    ProcessStateGuard& operator=(const ProcessStateGuard&) = delete;
    ~ProcessStateGuard()
    {
        // A pending error of the script is kept across the Python calls made here.
        PyObject* type = nullptr;
        PyObject* value = nullptr;
        PyObject* traceback = nullptr;
        PyErr_Fetch(&type, &value, &traceback);
        restorePythonEnvironment();
        restoreEnvironment();
        if (m_folder >= 0)
        {
            if (::fchdir(m_folder) != 0)
            {
                // Nothing better to do: the folder is still open, so this only fails when it is
                // no longer searchable, and then the next command fails with its own message.
            }
            ::close(m_folder);
        }
        ::umask(m_umask);
        PyErr_Restore(type, value, traceback);
    }

private:
    void restorePythonEnvironment()
    {
        if (m_pythonEnvironment == nullptr)
            return;
        if (PyObject* os = PyImport_ImportModule("os"))
        {
            if (PyObject* mapping = PyObject_GetAttrString(os, "environ"))
            {
                // Through os.environ's own item methods, so that its putenv/unsetenv calls happen
                // too; only what differs is changed, as other threads may read the environment.
                if (PyObject* keys = PySequence_List(mapping))
                {
                    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(keys); ++i)
                    {
                        PyObject* key = PyList_GET_ITEM(keys, i);
                        if (PyDict_Contains(m_pythonEnvironment, key) == 0 &&
                            PyObject_DelItem(mapping, key) != 0)
                            PyErr_Clear();
                    }
                    Py_DECREF(keys);
                }
                PyObject* key = nullptr;
                PyObject* saved = nullptr;
                Py_ssize_t position = 0;
                while (PyDict_Next(m_pythonEnvironment, &position, &key, &saved))
                {
                    PyObject* current = PyObject_GetItem(mapping, key);
                    if (current == nullptr)
                        PyErr_Clear();
                    if (current == nullptr || PyObject_RichCompareBool(current, saved, Py_EQ) != 1)
                    {
                        if (PyObject_SetItem(mapping, key, saved) != 0)
                            PyErr_Clear();
                    }
                    Py_XDECREF(current);
                }
                Py_DECREF(mapping);
            }
            Py_DECREF(os);
        }
        if (PyErr_Occurred())
            PyErr_Clear();
        Py_CLEAR(m_pythonEnvironment);
    }

    void restoreEnvironment()
    {
        std::vector<std::string> names;
        for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
        {
            const char* equal = std::strchr(*entry, '=');
            if (equal != nullptr)
                names.emplace_back(*entry, static_cast<std::size_t>(equal - *entry));
        }
        for (const std::string& name : names)
        {
            const std::string prefix = name + "=";
            bool kept = false;
            for (const std::string& entry : m_environment)
                kept = kept || entry.compare(0, prefix.size(), prefix) == 0;
            if (!kept)
                ::unsetenv(name.c_str());
        }
        for (const std::string& entry : m_environment)
        {
            const std::size_t equal = entry.find('=');
            if (equal == std::string::npos || equal == 0)
                continue;
            const std::string name = entry.substr(0, equal);
            const char* current = std::getenv(name.c_str());
            if (current == nullptr || entry.compare(equal + 1, std::string::npos, current) != 0)
                ::setenv(name.c_str(), entry.c_str() + equal + 1, 1);
        }
    }

    int m_folder;
    mode_t m_umask;
    std::vector<std::string> m_environment;
    PyObject* m_pythonEnvironment = nullptr;
};

// Starts Python once per process, without signal handlers (Ctrl+C stays the program's) and
// without the working folder on the module path, then releases the lock for other threads.
// The interpreter is the one the library was built against, wherever PATH points.
bool startPython(std::string& error)
{
    std::lock_guard<std::mutex> lock(g_startMutex);
    if (g_pythonStarted)
    {
        error = g_startError;
        return g_startError.empty();
    }
    g_pythonStarted = true;
    // Its lock and its namespaces would be in unknown hands.
    if (Py_IsInitialized())
    {
        g_startError = "Python wurde bereits außerhalb des Skript-Hosts gestartet.";
        error = g_startError;
        return false;
    }
    try
    {
        // UTF-8 mode: scripts print and open files in UTF-8 whatever the locale, as the rest
        // of the program does.
        PyPreConfig preConfig;
        PyPreConfig_InitIsolatedConfig(&preConfig);
        preConfig.isolated = 0;
        preConfig.use_environment = 1;
        preConfig.utf8_mode = 1;
#ifdef __SANITIZE_ADDRESS__
        // Python's own small-object arenas are mapped memory that the leak checker does not
        // scan: it would report every object reachable only through them. With malloc it sees
        // all of them and stays exact.
        preConfig.allocator = PYMEM_ALLOCATOR_MALLOC;
#endif
        const PyStatus preStatus = Py_PreInitialize(&preConfig);
        if (PyStatus_Exception(preStatus))
            throw std::runtime_error(preStatus.err_msg ? preStatus.err_msg : "pre-initialisation");
        PyConfig config;
        PyConfig_InitIsolatedConfig(&config);
        config.isolated = 0;
        config.use_environment = 1;
        config.install_signal_handlers = 0;
        // What a script prints appears at once, in order with the program's own output.
        config.buffered_stdio = 0;
        PyStatus status =
            PyConfig_SetBytesString(&config, &config.program_name, SCRIPTHOST_PYTHON_EXECUTABLE);
        if (PyStatus_Exception(status))
        {
            PyConfig_Clear(&config);
            throw std::runtime_error(status.err_msg ? status.err_msg : "program name");
        }
        // The first import of signal installs Python's own Ctrl+C handler, which would only set
        // a flag while no script runs: import it now and give the program its handler back.
        struct sigaction programInterrupt;
        const bool interruptKnown = ::sigaction(SIGINT, nullptr, &programInterrupt) == 0;
        py::initialize_interpreter(&config, 0, nullptr, false);
        try
        {
            py::detail::get_internals();
        }
        catch (const std::exception& e)
        {
            g_startError = e.what();
        }
        PyObject* signalModule = PyImport_ImportModule("signal");
        if (signalModule == nullptr)
            PyErr_Clear();
        Py_XDECREF(signalModule);
        if (interruptKnown)
            ::sigaction(SIGINT, &programInterrupt, nullptr);
        for (std::size_t i = 0; i < std::size(STANDARD_STREAMS); ++i)
        {
            g_standardStreams[i] = PySys_GetObject(STANDARD_STREAMS[i]);
            Py_XINCREF(g_standardStreams[i]);
        }
        if (PyRun_SimpleString(EXIT_STAYS_IN_SCRIPT) != 0)
            g_startError = "os._exit konnte nicht ersetzt werden.";
        g_builtins = PyImport_ImportModule("builtins");
        if (g_builtins == nullptr)
        {
            PyErr_Clear();
            g_startError = "Das Modul builtins fehlt.";
        }
        // From here on every use takes the lock for itself, on whichever thread.
        PyEval_SaveThread();
    }
    catch (const std::exception& e)
    {
        g_startError = e.what();
    }
    g_pythonStarted = true;
    error = g_startError;
    return g_startError.empty();
}

std::wstring widen(const std::string& text) { return UTILITIES::decodeUtf8(text); }

// The UTF-8 bytes of a Python text; characters that UTF-8 cannot hold are escaped.
std::string textOf(PyObject* text)
{
    py::object bytes = py::reinterpret_steal<py::object>(
        PyUnicode_AsEncodedString(text, "utf-8", "backslashreplace"));
    if (!bytes)
        throw py::error_already_set();
    return std::string(PyBytes_AS_STRING(bytes.ptr()),
                       static_cast<std::size_t>(PyBytes_GET_SIZE(bytes.ptr())));
}

// Takes the pending Python error and returns its text: the lines of traceback.format_exception
// joined by "\n", or the text form of the exception type when there is no value. A failing
// formatter gives the unknown-error text. No error is pending afterwards.
std::wstring takePendingError()
{
    PyObject* type = nullptr;
    PyObject* value = nullptr;
    PyObject* traceback = nullptr;
    PyErr_Fetch(&type, &value, &traceback);
    PyErr_NormalizeException(&type, &value, &traceback);
    py::object typeObject = py::reinterpret_steal<py::object>(type);
    py::object valueObject = py::reinterpret_steal<py::object>(value);
    py::object tracebackObject = py::reinterpret_steal<py::object>(traceback);
    if (!typeObject)
        return UNKNOWN_PYTHON_ERROR;
    try
    {
        if (!valueObject)
            return widen(textOf(py::str(typeObject).ptr()));
        if (tracebackObject)
            PyException_SetTraceback(valueObject.ptr(), tracebackObject.ptr());
        py::object lines =
            py::module_::import("traceback")
                .attr("format_exception")(typeObject, valueObject,
                                          tracebackObject ? tracebackObject : py::none());
        py::str joined = py::str("\n").attr("join")(lines);
        return widen(textOf(joined.ptr()));
    }
    catch (py::error_already_set& e)
    {
        e.restore();
    }
    catch (const std::exception&)
    {
    }
    // Printing a pending SystemExit would end the program.
    if (PyErr_Occurred())
    {
        if (PyErr_ExceptionMatches(PyExc_SystemExit))
            PyErr_Clear();
        else
            PyErr_PrintEx(0);
    }
    return UNKNOWN_PYTHON_ERROR;
}

// Output that a script printed reaches its stream at once, not when the process ends. The
// standard streams are unbuffered (see startPython); only streams that a script put in their
// place are flushed here.
void flushStandardStreams()
{
    for (std::size_t i = 0; i < std::size(STANDARD_STREAMS); ++i)
    {
        PyObject* stream = PySys_GetObject(STANDARD_STREAMS[i]);
        if (stream == nullptr || stream == Py_None || stream == g_standardStreams[i])
            continue;
        PyObject* result = PyObject_CallMethod(stream, "flush", nullptr);
        if (result == nullptr)
            PyErr_Clear();
        Py_XDECREF(result);
    }
}
} // namespace

PythonInterpreter::PythonInterpreter() { initInterpreter(); }

PythonInterpreter::~PythonInterpreter() { closeInterpreter(); }

bool PythonInterpreter::initInterpreter()
{
    if (m_started)
        closeInterpreter();
    std::string error;
    if (!startPython(error))
    {
        m_errorMessage = PYTHON_START_FAILED + widen(error);
        return false;
    }
    py::gil_scoped_acquire lock;
    try
    {
        py::dict nameSpace;
        nameSpace["__name__"] = "__main__";
        nameSpace["__builtins__"] = py::handle(g_builtins);
        m_namespace = nameSpace.release().ptr();
    }
    catch (py::error_already_set& e)
    {
        e.restore();
        m_errorMessage = takePendingError();
        return false;
    }
    m_started = true;
    return true;
}

bool PythonInterpreter::closeInterpreter()
{
    m_started = false;
    m_queue.clear();
    m_textQueue.clear();
    if (m_namespace != nullptr)
    {
        py::gil_scoped_acquire lock;
        // Functions defined by the scripts refer back to the namespace; clearing it breaks
        // those cycles so that the objects go now, not at some later collection.
        PyDict_Clear(m_namespace);
        Py_DECREF(m_namespace);
        m_namespace = nullptr;
        if (PyErr_Occurred())
            PyErr_Clear();
    }
    return true;
}

void PythonInterpreter::addClassDefinition(PythonBase& object)
{
    std::string error;
    if (!startPython(error))
    {
        m_errorMessage = PYTHON_START_FAILED + widen(error);
        return;
    }
    py::gil_scoped_acquire lock;
    addClassDefinition(m_namespace, object);
}

void PythonInterpreter::addClassDefinition(PyObject* nameSpace, PythonBase& object)
{
    try
    {
        PyObject* definition = findClassDefinition(object.getClassName());
        if (definition == nullptr)
            definition = keepClassDefinition(object.getClassName(), object.getClassDefinition());
        // Without a started namespace the class is only made; the next start binds it with
        // the queued variables.
        if (nameSpace != nullptr)
        {
            if (PyDict_SetItemString(nameSpace, object.getClassName().c_str(), definition) != 0)
                throw py::error_already_set();
        }
    }
    catch (py::error_already_set& e)
    {
        e.restore();
        m_errorMessage = takePendingError();
    }
    catch (const std::exception& e)
    {
        m_errorMessage = widen(e.what());
    }
}

bool PythonInterpreter::addClassVariable(const std::string& name, PythonBase& object)
{
    // A known class is bound with the variable at the next interprete.
    if (findClassDefinition(object.getClassName()) == nullptr)
        addClassDefinition(object);
    if (m_queue.count(name) != 0 || m_textQueue.count(name) != 0)
    {
        m_errorMessage = DUPLICATE_VARIABLE_START + widen(name) + DUPLICATE_VARIABLE_END;
        return false;
    }
    m_queue.emplace(name, &object);
    return true;
}

bool PythonInterpreter::addTextVariable(const std::string& name, const std::wstring& text)
{
    if (m_queue.count(name) != 0 || m_textQueue.count(name) != 0)
    {
        m_errorMessage = DUPLICATE_VARIABLE_START + widen(name) + DUPLICATE_VARIABLE_END;
        return false;
    }
    std::string bytes;
    if (!UTILITIES::encodeUtf8(text, bytes))
    {
        m_errorMessage = TEXT_NOT_UTF8_START + widen(name) + TEXT_NOT_UTF8_END;
        return false;
    }
    m_textQueue.emplace(name, std::move(bytes));
    return true;
}

// Binds the queued objects (with their classes) and texts into the namespace, in name order,
// then empties the queue. Needs the Python lock; Python failures are thrown.
bool PythonInterpreter::bindQueue()
{
    for (const auto& [name, object] : m_queue)
    {
        addClassDefinition(m_namespace, *object);
        object->addClassVariable(m_namespace, name);
    }
    py::dict nameSpace = py::reinterpret_borrow<py::dict>(m_namespace);
    for (const auto& [name, text] : m_textQueue)
        nameSpace[py::str(name)] = py::str(text);
    m_queue.clear();
    m_textQueue.clear();
    return true;
}

bool PythonInterpreter::interprete(const std::wstring& script)
{
    if (!m_started && !initInterpreter())
        return false;
    std::string source;
    if (!UTILITIES::encodeUtf8(script, source))
    {
        m_errorMessage = SCRIPT_NOT_UTF8;
        return false;
    }

    py::gil_scoped_acquire lock;
    bool result = true;
    const ProcessStateGuard processState;
    try
    {
        bindQueue();
        // The text is compiled as it stands, so that line numbers in tracebacks are the
        // script's own. Coding declarations are ignored: the text is UTF-8. A zero character
        // would cut the C string short, so such a text goes through compile(), which refuses it.
        py::object code;
        if (source.find('\0') == std::string::npos)
        {
            PyCompilerFlags flags;
            flags.cf_flags = PyCF_IGNORE_COOKIE;
            flags.cf_feature_version = PY_MINOR_VERSION;
            code = py::reinterpret_steal<py::object>(Py_CompileStringExFlags(
                source.c_str(), SCRIPT_FILE_NAME, Py_file_input, &flags, -1));
            if (!code)
                throw py::error_already_set();
        }
        else
            code = py::handle(g_builtins)
                       .attr("compile")(py::str(source), SCRIPT_FILE_NAME, "exec", 0, true);
        PyObject* value = PyEval_EvalCode(code.ptr(), m_namespace, m_namespace);
        if (value == nullptr)
            throw py::error_already_set();
        Py_DECREF(value);
    }
    catch (py::error_already_set& e)
    {
        e.restore();
        m_errorMessage = takePendingError();
        result = false;
    }
    catch (const std::exception& e)
    {
        if (PyErr_Occurred())
            PyErr_Clear();
        m_errorMessage = widen(e.what());
        result = false;
    }
    catch (...)
    {
        if (PyErr_Occurred())
            PyErr_Clear();
        m_errorMessage = UNKNOWN_PYTHON_ERROR;
        result = false;
    }
    flushStandardStreams();
    return result;
}
} // namespace SCRIPTHOST
