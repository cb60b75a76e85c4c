#pragma once

#include "scripthost/PythonBase.h"

#include <pybind11/pybind11.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>

// Internal to the library: how Python objects reach the C++ objects behind them.
namespace SCRIPTHOST
{
// Holds the Python lock for its scope, on any thread.
class PythonLock
{
public:
    PythonLock() : m_state(PyGILState_Ensure()) {}
    PythonLock(const PythonLock&) = delete;
    PythonLock& operator=(const PythonLock&) = delete;
    ~PythonLock() { PyGILState_Release(m_state); }

private:
    PyGILState_STATE m_state;
};

// Points at a script-visible object until that object's destructor cuts it.
class PythonLink
{
public:
    PythonLink(PythonBase* object, const std::string& className)
        : m_object(object), m_className(className)
    {
    }

    PythonBase* get() const { return m_object.load(); }
    void cut() { m_object.store(nullptr); }
    const std::string& getClassName() const { return m_className; }

private:
    std::atomic<PythonBase*> m_object;
    const std::string m_className;
};

// What a Python object of the classes "CommandLine" and "PythonProtocolProxy" holds: a link to
// the caller's object, or, for an object a script made itself, the object too.
template <class T> class ScriptReference
{
public:
    explicit ScriptReference(std::shared_ptr<PythonLink> link) : m_link(std::move(link)) {}
    explicit ScriptReference(std::unique_ptr<T> owned)
        : m_link(owned->getLink()), m_owned(std::move(owned))
    {
    }

    // The object; a Python RuntimeError when its owner has destroyed it.
    T& get() const
    {
        PythonBase* object = m_link->get();
        if (object == nullptr)
            throw std::runtime_error("Das Objekt der Klasse '" + m_link->getClassName() +
                                     "' existiert nicht mehr: sein Besitzer hat es freigegeben.");
        return static_cast<T&>(*object);
    }

private:
    std::shared_ptr<PythonLink> m_link;
    std::unique_ptr<T> m_owned; // destroyed first, while the link still exists
};

// The UTF-8 bytes of a Python str (lone surrogates raise UnicodeEncodeError), or the bytes of a
// bytes object as they are; isText tells which. Anything else raises TypeError.
inline std::string scriptText(const pybind11::handle& value, const char* method, bool& isText)
{
    if (PyBytes_Check(value.ptr()))
    {
        isText = false;
        return std::string(PyBytes_AS_STRING(value.ptr()),
                           static_cast<std::size_t>(PyBytes_GET_SIZE(value.ptr())));
    }
    if (PyUnicode_Check(value.ptr()))
    {
        isText = true;
        Py_ssize_t size = 0;
        const char* data = PyUnicode_AsUTF8AndSize(value.ptr(), &size);
        if (data == nullptr)
            throw pybind11::error_already_set();
        return std::string(data, static_cast<std::size_t>(size));
    }
    throw pybind11::type_error(std::string(method) + "() erwartet str oder bytes, nicht " +
                               Py_TYPE(value.ptr())->tp_name + ".");
}

} // namespace SCRIPTHOST
