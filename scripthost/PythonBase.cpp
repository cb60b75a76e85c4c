#include "scripthost/PythonBase.h"

#include "scripthost/PythonLink.h"

namespace SCRIPTHOST
{
PythonBase::PythonBase(const std::string& className)
    : m_className(className), m_link(std::make_shared<PythonLink>(this, className))
{
}

PythonBase::PythonBase(const PythonBase& other)
    : m_className(other.m_className), m_link(std::make_shared<PythonLink>(this, other.m_className))
{
}

PythonBase& PythonBase::operator=(const PythonBase& other)
{
    m_className = other.m_className;
    return *this;
}

void PythonBase::cutLink()
{
    // Python runs until the process ends once started; before that no script can hold a link.
    if (!Py_IsInitialized())
    {
        m_link->cut();
        return;
    }
    // Only Python objects share the link: without them no script can be inside a call.
    if (m_link.use_count() == 1)
    {
        m_link->cut();
        return;
    }
    const PythonLock lock;
    m_link->cut();
}

PythonBase::~PythonBase() { cutLink(); }

void PythonBase::addClassVariable(PyObject* nameSpace, const std::string& name)
{
    PyObject* object = newScriptObject();
    const int failed = PyDict_SetItemString(nameSpace, name.c_str(), object);
    Py_DECREF(object);
    if (failed != 0)
        throw pybind11::error_already_set();
}
} // namespace SCRIPTHOST
