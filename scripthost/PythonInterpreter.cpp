#include "scripthost/PythonInterpreter.h"

#include "scripthost/PythonLink.h"
#include "utilities/StringHelpers.h"

#include <pybind11/embed.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <iterator>
#include <memory>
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
// What every namespace starts with ("__name__" and "__builtins__"): each start copies it.
PyObject* g_namespaceTemplate = nullptr;
// sys.stdout and sys.stderr as Python made them, unbuffered.
const char* const STANDARD_STREAMS[] = {"stdout", "stderr"};
PyObject* g_standardStreams[2] = {nullptr, nullptr};
// The names of the module sys, where scripts may put streams of their own, and the streams'
// names as Python texts.
PyObject* g_systemNames = nullptr;
PyObject* g_streamNames[2] = {nullptr, nullptr};

// A class object made for scripts and its name as a Python text.
struct ClassDefinition
{
    PyObject* type;
    PyObject* name;
};

// The class objects made so far, by class name. Never released: they live as long as Python.
// Guarded by its own mutex, so that queuing a variable of a known class needs no Python lock.
std::mutex g_definitionsMutex;
std::map<std::string, ClassDefinition>& addedClassDefinitions()
{
    static auto* definitions = new std::map<std::string, ClassDefinition>();
    return *definitions;
}

const ClassDefinition* findClassDefinition(const std::string& className)
{
    std::lock_guard<std::mutex> lock(g_definitionsMutex);
    const auto known = addedClassDefinitions().find(className);
    return known == addedClassDefinitions().end() ? nullptr : &known->second;
}

// Keeps the first class object made for the name and returns the one kept (borrowed
// references); a second one made meanwhile by another thread is released. Needs the Python
// lock; Python failures are thrown.
const ClassDefinition* keepClassDefinition(const std::string& className, PyObject* definition)
{
    PyObject* name = PyUnicode_InternFromString(className.c_str());
    if (name == nullptr)
    {
        Py_DECREF(definition);
        throw py::error_already_set();
    }
    std::lock_guard<std::mutex> lock(g_definitionsMutex);
    const auto [known, added] =
        addedClassDefinitions().emplace(className, ClassDefinition{definition, name});
    if (!added)
    {
        Py_DECREF(definition);
        Py_DECREF(name);
    }
    return &known->second;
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

// The C library's environment at one moment: the entries' addresses and texts. setenv, putenv
// and unsetenv change the array of addresses (glibc never frees nor rewrites a text it made), so
// an unchanged array is an unchanged environment and needs no copy of its texts. Never changed
// once taken: scripts that overlap on several threads each keep the one their start found.
class EnvironmentCopy
{
public:
    EnvironmentCopy()
    {
        for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
        {
            m_addresses.push_back(*entry);
            m_entries.emplace_back(*entry);
        }
    }

    bool isCurrent() const
    {
        std::size_t i = 0;
        for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry, ++i)
            if (i >= m_addresses.size() || m_addresses[i] != *entry)
                return false;
        return i == m_addresses.size();
    }

    // Puts the environment back to the copy; only what differs is changed, as other threads
    // may read it meanwhile.
    void restore() const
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
            for (const std::string& entry : m_entries)
                kept = kept || entry.compare(0, prefix.size(), prefix) == 0;
            if (!kept)
                ::unsetenv(name.c_str());
        }
        for (const std::string& entry : m_entries)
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

private:
    std::vector<const char*> m_addresses;
    std::vector<std::string> m_entries;
};

// The environment now: the copy taken last while it still holds, so that a script start copies
// nothing unless the environment changed since. Guarded by the Python lock.
std::shared_ptr<const EnvironmentCopy> currentEnvironment()
{
    static auto* latest = new std::shared_ptr<const EnvironmentCopy>();
    if (!*latest || !(*latest)->isCurrent())
        *latest = std::make_shared<const EnvironmentCopy>();
    return *latest;
}

// The state of the process that a script may change for the whole run: the working folder, the
// environment (the C library's and Python's os.environ) and the umask, put back after the
// script with the Python lock held. Python tells what a script changes (its audit events
// "os.chdir", "os.putenv" and "os.unsetenv", and os.umask, which the host wraps), and the guard
// keeps each part of the state just before its first change; a script that changes nothing costs
// no system call. A script that reaches the C library itself (ctypes) makes the guard keep
// every part at once; the C environment is compared after every script whatever it did.
class ProcessStateGuard
{
public:
    ProcessStateGuard() : m_environment(currentEnvironment())
    {
        m_next = s_active;
        s_active = this;
    }
    ProcessStateGuard(const ProcessStateGuard&) = delete;
    ProcessStateGuard& operator=(const ProcessStateGuard&) = delete;
    ~ProcessStateGuard()
    {
        // Restoring goes through os.environ, whose events must not reach this guard again.
        for (ProcessStateGuard** link = &s_active; *link != nullptr; link = &(*link)->m_next)
            if (*link == this)
            {
                *link = m_next;
                break;
            }
        if (m_pythonEnvironment == nullptr && m_folder < 0 && !m_umaskKept &&
            m_environment->isCurrent())
            return;
        // A pending error of the script is kept across the Python calls made here.
        PyObject* type = nullptr;
        PyObject* value = nullptr;
        PyObject* traceback = nullptr;
        PyErr_Fetch(&type, &value, &traceback);
        restorePythonEnvironment();
        if (!m_environment->isCurrent())
            m_environment->restore();
        if (m_folder >= 0)
        {
            if (::fchdir(m_folder) != 0)
            {
                // Nothing better to do: the folder is still open, so this only fails when it is
                // no longer searchable, and then the next command fails with its own message.
            }
            ::close(m_folder);
        }
        if (m_umaskKept)
            ::umask(m_umask);
        PyErr_Restore(type, value, traceback);
    }

    // Python reports an event: the guards of the scripts running keep what it may change.
    static int auditEvent(const char* event, PyObject*, void*)
    {
        if (s_active == nullptr)
            return 0;
        if (std::strcmp(event, "os.chdir") == 0)
            forEach([](ProcessStateGuard& guard) { guard.keepFolder(); });
        else if (std::strcmp(event, "os.putenv") == 0 || std::strcmp(event, "os.unsetenv") == 0)
            forEach([](ProcessStateGuard& guard) { guard.keepPythonEnvironment(); });
        else if (std::strncmp(event, "ctypes.", 7) == 0)
            forEach(
                [](ProcessStateGuard& guard)
                {
                    guard.keepFolder();
                    guard.keepUmask(currentUmask());
                    guard.keepPythonEnvironment();
                });
        return 0;
    }

    // os.umask gave previous: the mask before the script's change.
    static void umaskChanged(mode_t previous)
    {
        forEach([previous](ProcessStateGuard& guard) { guard.keepUmask(previous); });
    }

private:
    template <class Action> static void forEach(Action action)
    {
        for (ProcessStateGuard* guard = s_active; guard != nullptr; guard = guard->m_next)
            action(*guard);
    }

    void keepFolder()
    {
        if (m_folder < 0)
            m_folder = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }

    void keepUmask(mode_t mask)
    {
        if (m_umaskKept)
            return;
        m_umask = mask;
        m_umaskKept = true;
    }

    void keepPythonEnvironment()
    {
        if (m_pythonEnvironment != nullptr)
            return;
        PyObject* type = nullptr;
        PyObject* value = nullptr;
        PyObject* traceback = nullptr;
        PyErr_Fetch(&type, &value, &traceback);
        PyObject* os = PyImport_ImportModule("os");
        PyObject* mapping = os != nullptr ? PyObject_GetAttrString(os, "environ") : nullptr;
        m_pythonEnvironment = mapping != nullptr ? PyDict_New() : nullptr;
        if (m_pythonEnvironment != nullptr && PyDict_Update(m_pythonEnvironment, mapping) != 0)
            Py_CLEAR(m_pythonEnvironment);
        Py_XDECREF(mapping);
        Py_XDECREF(os);
        if (PyErr_Occurred())
            PyErr_Clear();
        PyErr_Restore(type, value, traceback);
    }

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

    // The guards of the scripts running now, newest first; guarded by the Python lock.
    static inline ProcessStateGuard* s_active = nullptr;
    // The environment this script's start found: what its end puts back.
    std::shared_ptr<const EnvironmentCopy> m_environment;
    ProcessStateGuard* m_next = nullptr;
    int m_folder = -1;
    bool m_umaskKept = false;
    mode_t m_umask = 0;
    PyObject* m_pythonEnvironment = nullptr;
};

// os.umask as scripts call it: the real function, telling the guards the mask it replaced.
PyObject* g_realUmask = nullptr;

PyObject* umaskTellingTheGuards(PyObject*, PyObject* const* arguments, Py_ssize_t count,
                                PyObject* names)
{
    PyObject* previous = PyObject_Vectorcall(g_realUmask, arguments,
                                             static_cast<std::size_t>(count), names);
    if (previous != nullptr)
    {
        const long mask = PyLong_AsLong(previous);
        if (mask == -1 && PyErr_Occurred())
            PyErr_Clear();
        else
            ProcessStateGuard::umaskChanged(static_cast<mode_t>(mask));
    }
    return previous;
}

PyMethodDef g_umaskDefinition = {"umask", reinterpret_cast<PyCFunction>(
                                              reinterpret_cast<void (*)()>(umaskTellingTheGuards)),
                                 METH_FASTCALL | METH_KEYWORDS, nullptr};

// Wraps os.umask (the same function as posix.umask) and adds the audit hook that tells the guards
// what a script changes. False when either could not be done.
bool watchProcessState()
{
    if (PySys_AddAuditHook(&ProcessStateGuard::auditEvent, nullptr) != 0)
    {
        PyErr_Clear();
        return false;
    }
    PyObject* posix = PyImport_ImportModule("posix");
    PyObject* os = PyImport_ImportModule("os");
    g_realUmask = posix != nullptr ? PyObject_GetAttrString(posix, "umask") : nullptr;
    bool ok = false;
    if (g_realUmask != nullptr && PyCFunction_Check(g_realUmask) && os != nullptr)
    {
        // The same text and signature as the real one.
        g_umaskDefinition.ml_doc = reinterpret_cast<PyCFunctionObject*>(g_realUmask)->m_ml->ml_doc;
        PyObject* moduleName = PyUnicode_FromString("posix");
        PyObject* wrapper =
            moduleName != nullptr ? PyCFunction_NewEx(&g_umaskDefinition, posix, moduleName)
                                  : nullptr;
        ok = wrapper != nullptr && PyObject_SetAttrString(posix, "umask", wrapper) == 0 &&
             PyObject_SetAttrString(os, "umask", wrapper) == 0;
        Py_XDECREF(wrapper);
        Py_XDECREF(moduleName);
    }
    Py_XDECREF(os);
    Py_XDECREF(posix);
    if (PyErr_Occurred())
        PyErr_Clear();
    return ok;
}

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
            g_streamNames[i] = PyUnicode_InternFromString(STANDARD_STREAMS[i]);
        }
        if (PyObject* system = PyImport_ImportModule("sys"))
        {
            g_systemNames = PyModule_GetDict(system);
            Py_INCREF(g_systemNames);
            Py_DECREF(system);
        }
        if (g_systemNames == nullptr || g_streamNames[0] == nullptr || g_streamNames[1] == nullptr)
        {
            PyErr_Clear();
            g_startError = "Das Modul sys fehlt.";
        }
        if (PyRun_SimpleString(EXIT_STAYS_IN_SCRIPT) != 0)
            g_startError = "os._exit konnte nicht ersetzt werden.";
        if (!watchProcessState())
            g_startError = "os.umask konnte nicht ersetzt werden.";
        g_builtins = PyImport_ImportModule("builtins");
        g_namespaceTemplate = g_builtins != nullptr ? PyDict_New() : nullptr;
        PyObject* mainName = PyUnicode_InternFromString("__main__");
        const bool named = mainName != nullptr && g_namespaceTemplate != nullptr &&
                           PyDict_SetItemString(g_namespaceTemplate, "__name__", mainName) == 0;
        Py_XDECREF(mainName);
        if (!named ||
            PyDict_SetItemString(g_namespaceTemplate, "__builtins__", g_builtins) != 0)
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

// The text as UTF-8 (see UTILITIES::encodeUtf8); plain ASCII, as most scripts and values are,
// is copied as it stands.
bool toUtf8(const std::wstring& text, std::string& out)
{
    out.resize(text.size());
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        if (static_cast<std::uint32_t>(text[i]) >= 0x80)
            return UTILITIES::encodeUtf8(text, out);
        out[i] = static_cast<char>(text[i]);
    }
    return true;
}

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

// The script compiled as it stands, so that line numbers in tracebacks are the script's own.
// Coding declarations are ignored: the text is UTF-8. A zero character would cut the C string
// short, so such a text goes through compile(), which refuses it. A new reference, or null
// with the Python error pending.
PyObject* compileScript(const std::string& source)
{
    // Made once: every script has the same file name.
    static PyObject* fileName = PyUnicode_InternFromString(SCRIPT_FILE_NAME);
    if (fileName == nullptr)
        return nullptr;
    if (source.find('\0') != std::string::npos)
    {
        py::object text = py::reinterpret_steal<py::object>(
            PyUnicode_FromStringAndSize(source.data(), static_cast<Py_ssize_t>(source.size())));
        if (!text)
            return nullptr;
        try
        {
            return py::handle(g_builtins)
                .attr("compile")(text, SCRIPT_FILE_NAME, "exec", 0, true)
                .release()
                .ptr();
        }
        catch (py::error_already_set& e)
        {
            e.restore();
            return nullptr;
        }
    }
    PyCompilerFlags flags;
    flags.cf_flags = PyCF_IGNORE_COOKIE;
    flags.cf_feature_version = PY_MINOR_VERSION;
    return Py_CompileStringObject(source.c_str(), fileName, Py_file_input, &flags, -1);
}

// The list of warning filters that Python consults (a new reference), or null.
PyObject* warningFilters()
{
    PyObject* filters = nullptr;
    if (PyObject* warnings = PyDict_GetItemString(PyImport_GetModuleDict(), "warnings"))
        filters = PyObject_GetAttrString(warnings, "filters");
    else if (PyObject* internal = PyImport_ImportModule("_warnings"))
    {
        filters = PyObject_GetAttrString(internal, "filters");
        Py_DECREF(internal);
    }
    if (filters != nullptr && !PyList_Check(filters))
        Py_CLEAR(filters);
    if (PyErr_Occurred())
        PyErr_Clear();
    return filters;
}

// The script compiled with every warning turned into an error, or null (no error pending) when
// it warned or failed: only code whose compilation says nothing may be reused, so that a
// warning appears on every run as before. Nothing but the compiler runs meanwhile, under the
// Python lock, so no other thread meets the changed filters.
PyObject* compileSilently(const std::string& source)
{
    static PyObject* everyWarningFails =
        Py_BuildValue("(sOOOi)", "error", Py_None, PyExc_Warning, Py_None, 0);
    PyObject* filters = warningFilters();
    if (everyWarningFails == nullptr || filters == nullptr ||
        PyList_Insert(filters, 0, everyWarningFails) != 0)
    {
        Py_XDECREF(filters);
        PyErr_Clear();
        return nullptr;
    }
    PyObject* code = compileScript(source);
    if (code == nullptr)
        PyErr_Clear();
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(filters); ++i)
        if (PyList_GET_ITEM(filters, i) == everyWarningFails)
        {
            PySequence_DelItem(filters, i);
            break;
        }
    Py_DECREF(filters);
    if (PyErr_Occurred())
        PyErr_Clear();
    return code;
}

// Compiled scripts for texts that come again, as a batch command's script does for every
// record. A text is compiled as usual when it first comes; the second time its code is kept,
// if compiling it is silent. Guarded by the Python lock.
class CompiledScripts
{
public:
    // A new reference to the text's code, or null with the Python error pending.
    PyObject* codeFor(const std::string& source)
    {
        if (source.find('\0') != std::string::npos)
            return compileScript(source);
        const std::size_t hash = std::hash<std::string>{}(source);
        for (const Kept& kept : m_kept)
            if (kept.hash == hash && kept.source == source)
            {
                if (kept.code == nullptr)
                    return compileScript(source);
                Py_INCREF(kept.code);
                return kept.code;
            }
        if (std::find(std::begin(m_seen), std::end(m_seen), hash) == std::end(m_seen))
        {
            m_seen[m_nextSeen] = hash;
            m_nextSeen = (m_nextSeen + 1) % std::size(m_seen);
            return compileScript(source);
        }
        PyObject* code = compileSilently(source);
        if (m_kept.size() < KEPT)
            m_kept.push_back(Kept{hash, source, code});
        else
        {
            Kept& oldest = m_kept[m_nextKept];
            m_nextKept = (m_nextKept + 1) % KEPT;
            Py_XDECREF(oldest.code);
            oldest = Kept{hash, source, code};
        }
        if (code == nullptr)
            return compileScript(source);
        Py_INCREF(code);
        return code;
    }

private:
    static constexpr std::size_t KEPT = 16;
    struct Kept
    {
        std::size_t hash;
        std::string source;
        PyObject* code; // null: compiling it warns or fails, so it is compiled every time
    };
    std::vector<Kept> m_kept;
    std::size_t m_nextKept = 0;
    std::size_t m_seen[KEPT] = {};
    std::size_t m_nextSeen = 0;
};

CompiledScripts& compiledScripts()
{
    static auto* scripts = new CompiledScripts();
    return *scripts;
}

// Output that a script printed reaches its stream at once, not when the process ends. The
// standard streams are unbuffered (see startPython); only streams that a script put in their
// place are flushed here.
void flushStandardStreams()
{
    for (std::size_t i = 0; i < std::size(STANDARD_STREAMS); ++i)
    {
        PyObject* stream = PyDict_GetItemWithError(g_systemNames, g_streamNames[i]);
        if (stream == nullptr || stream == Py_None || stream == g_standardStreams[i])
        {
            if (PyErr_Occurred())
                PyErr_Clear();
            continue;
        }
        PyObject* result = PyObject_CallMethod(stream, "flush", nullptr);
        if (result == nullptr)
            PyErr_Clear();
        Py_XDECREF(result);
    }
}
} // namespace

// What the namespace of a fresh start holds for one kind of queue: the objects' names and
// classes and the texts' names, and a dictionary with every name in the order that bindQueue
// binds them (the classes, None for the values of the record). A start that queued alike copies
// it and puts its values in, where binding name by name would make each name anew and grow the
// dictionary as it goes. The last value of each text is kept for records that repeat it. Made
// and used with the Python lock held.
struct NamespaceLayout
{
    struct Variable
    {
        std::string name;
        std::string className;
        const ClassDefinition* definition;
        PyObject* key;
    };
    struct Text
    {
        std::string name;
        PyObject* key;
        std::string lastBytes;
        PyObject* last;
    };

    NamespaceLayout() = default;
    NamespaceLayout(const NamespaceLayout&) = delete;
    NamespaceLayout& operator=(const NamespaceLayout&) = delete;
    ~NamespaceLayout()
    {
        for (const Variable& variable : variables)
            Py_XDECREF(variable.key);
        for (const Text& text : texts)
        {
            Py_XDECREF(text.key);
            Py_XDECREF(text.last);
        }
        Py_XDECREF(prepared);
    }

    bool matches(const std::map<std::string, PythonBase*>& queue,
                 const std::map<std::string, std::string>& textQueue) const
    {
        if (queue.size() != variables.size() || textQueue.size() != texts.size())
            return false;
        auto variable = variables.begin();
        for (const auto& [name, object] : queue)
        {
            if (variable->name != name || variable->className != object->getClassName())
                return false;
            ++variable;
        }
        auto text = texts.begin();
        for (const auto& entry : textQueue)
        {
            if (text->name != entry.first)
                return false;
            ++text;
        }
        return true;
    }

    std::vector<Variable> variables;
    std::vector<Text> texts;
    PyObject* prepared = nullptr;
};

namespace
{
// The layouts made so far; the oldest goes when there are too many. A start keeps its own
// reference, as a script's finaliser may let another thread in meanwhile.
class Layouts
{
public:
    std::shared_ptr<NamespaceLayout> find(const std::map<std::string, PythonBase*>& queue,
                                          const std::map<std::string, std::string>& textQueue) const
    {
        for (const auto& layout : m_layouts)
            if (layout->matches(queue, textQueue))
                return layout;
        return nullptr;
    }

    // Makes the layout of the queue; nothing when a class is not yet made or Python failed
    // (no error pending afterwards).
    void add(const std::map<std::string, PythonBase*>& queue,
             const std::map<std::string, std::string>& textQueue)
    {
        auto layout = std::make_shared<NamespaceLayout>();
        layout->prepared = PyDict_Copy(g_namespaceTemplate);
        bool ok = layout->prepared != nullptr;
        for (auto entry = queue.begin(); ok && entry != queue.end(); ++entry)
        {
            const std::string& className = entry->second->getClassName();
            const ClassDefinition* definition = findClassDefinition(className);
            // Binding it by name cuts the name at a zero character.
            PyObject* key = PyUnicode_InternFromString(entry->first.c_str());
            if (key != nullptr)
                layout->variables.push_back({entry->first, className, definition, key});
            ok = definition != nullptr && key != nullptr &&
                 PyDict_SetItem(layout->prepared, definition->name, definition->type) == 0 &&
                 PyDict_SetItem(layout->prepared, key, Py_None) == 0;
        }
        for (auto entry = textQueue.begin(); ok && entry != textQueue.end(); ++entry)
        {
            PyObject* key = PyUnicode_FromStringAndSize(
                entry->first.data(), static_cast<Py_ssize_t>(entry->first.size()));
            if (key != nullptr)
            {
                PyUnicode_InternInPlace(&key);
                layout->texts.push_back({entry->first, key, std::string(), nullptr});
            }
            ok = key != nullptr && PyDict_SetItem(layout->prepared, key, Py_None) == 0;
        }
        if (!ok)
        {
            PyErr_Clear();
            return;
        }
        if (m_layouts.size() < KEPT)
            m_layouts.push_back(std::move(layout));
        else
        {
            m_layouts[m_next] = std::move(layout);
            m_next = (m_next + 1) % KEPT;
        }
    }

private:
    static constexpr std::size_t KEPT = 8;
    std::vector<std::shared_ptr<NamespaceLayout>> m_layouts;
    std::size_t m_next = 0;
};

Layouts& layouts()
{
    static auto* kept = new Layouts();
    return *kept;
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
    // The namespace itself is made when first needed, under a Python lock taken anyway.
    m_started = true;
    return true;
}

bool PythonInterpreter::makeNamespace()
{
    if (m_namespace == nullptr)
        m_namespace = PyDict_Copy(g_namespaceTemplate);
    return m_namespace != nullptr;
}

bool PythonInterpreter::closeInterpreter()
{
    m_started = false;
    m_queue.clear();
    m_textQueue.clear();
    if (m_namespace != nullptr)
    {
        const PythonLock lock;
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
    const PythonLock lock;
    if (m_started && !makeNamespace())
    {
        m_errorMessage = takePendingError();
        return;
    }
    addClassDefinition(m_namespace, object);
}

void PythonInterpreter::addClassDefinition(PyObject* nameSpace, PythonBase& object)
{
    try
    {
        const ClassDefinition* definition = findClassDefinition(object.getClassName());
        if (definition == nullptr)
            definition = keepClassDefinition(object.getClassName(), object.getClassDefinition());
        // Without a started namespace the class is only made; the next start binds it with
        // the queued variables.
        if (nameSpace != nullptr)
        {
            if (PyDict_SetItem(nameSpace, definition->name, definition->type) != 0)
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
    if (!toUtf8(text, bytes))
    {
        m_errorMessage = TEXT_NOT_UTF8_START + widen(name) + TEXT_NOT_UTF8_END;
        return false;
    }
    m_textQueue.emplace(name, std::move(bytes));
    return true;
}

// Binds the queued objects (with their classes) and texts into the namespace, in name order,
// then empties the queue. A namespace copied from layout already holds every name; a fresh one
// made otherwise leaves the layout of its queue for the next. Needs the Python lock; Python
// failures are thrown.
bool PythonInterpreter::bindQueue(NamespaceLayout* layout, bool fresh)
{
    if (layout != nullptr)
    {
        // The same steps as below, on names that are all there: in the same order, so that a
        // variable named like a class ends as it always did.
        auto variable = layout->variables.begin();
        for (const auto& entry : m_queue)
        {
            const ClassDefinition* definition = variable->definition;
            if (PyDict_SetItem(m_namespace, definition->name, definition->type) != 0)
                throw py::error_already_set();
            py::object object = py::reinterpret_steal<py::object>(entry.second->newScriptObject());
            if (PyDict_SetItem(m_namespace, variable->key, object.ptr()) != 0)
                throw py::error_already_set();
            ++variable;
        }
        auto text = layout->texts.begin();
        for (const auto& entry : m_textQueue)
        {
            if (text->last == nullptr || text->lastBytes != entry.second)
            {
                PyObject* value = PyUnicode_FromStringAndSize(
                    entry.second.data(), static_cast<Py_ssize_t>(entry.second.size()));
                if (value == nullptr)
                    throw py::error_already_set();
                Py_XSETREF(text->last, value);
                text->lastBytes = entry.second;
            }
            if (PyDict_SetItem(m_namespace, text->key, text->last) != 0)
                throw py::error_already_set();
            ++text;
        }
    }
    else
    {
        for (const auto& [name, object] : m_queue)
        {
            addClassDefinition(m_namespace, *object);
            object->addClassVariable(m_namespace, name);
        }
        py::dict nameSpace = py::reinterpret_borrow<py::dict>(m_namespace);
        for (const auto& [name, text] : m_textQueue)
            nameSpace[py::str(name)] = py::str(text);
        if (fresh && !m_queue.empty())
            layouts().add(m_queue, m_textQueue);
    }
    m_queue.clear();
    m_textQueue.clear();
    return true;
}

bool PythonInterpreter::interprete(const std::wstring& script)
{
    if (!m_started && !initInterpreter())
        return false;
    std::string source;
    if (!toUtf8(script, source))
    {
        m_errorMessage = SCRIPT_NOT_UTF8;
        return false;
    }

    const PythonLock lock;
    const bool fresh = m_namespace == nullptr;
    // Released before the lock.
    std::shared_ptr<NamespaceLayout> layout;
    if (fresh && !m_queue.empty())
    {
        layout = layouts().find(m_queue, m_textQueue);
        if (layout != nullptr)
        {
            m_namespace = PyDict_Copy(layout->prepared);
            if (m_namespace == nullptr)
            {
                PyErr_Clear();
                layout.reset();
            }
        }
    }
    if (!makeNamespace())
    {
        m_errorMessage = takePendingError();
        return false;
    }
    bool result = true;
    const ProcessStateGuard processState;
    try
    {
        bindQueue(layout.get(), fresh);
        py::object code = py::reinterpret_steal<py::object>(compiledScripts().codeFor(source));
        if (!code)
            throw py::error_already_set();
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
