#pragma once

#include "scripthost/ScriptHostExport.h"

#include <memory>
#include <string>

namespace SCRIPTHOST
{
class PythonLink;

// Base of every object that scripts can see. Scripts reach the object through a link that the
// object's destructor cuts: a script that kept it beyond its owner's life gets a Python
// RuntimeError instead of touching freed memory.
class SCRIPTHOST_API PythonBase
{
public:
    explicit PythonBase(const std::string& className);
    // A copy gets a link of its own: scripts bound to the original never reach the copy.
    PythonBase(const PythonBase& other);
    PythonBase& operator=(const PythonBase& other);
    virtual ~PythonBase();

    const std::string& getClassName() const { return m_className; }

    // Binds this object under name (UTF-8) in the namespace dictionary. Called by
    // PythonInterpreter with the Python lock held; Python failures are thrown.
    virtual void addClassVariable(PyObject* nameSpace, const std::string& name);
    // A new Python object through which scripts reach this object, as a new reference. Called
    // with the Python lock held; Python failures are thrown.
    virtual PyObject* newScriptObject() const = 0;
    // The Python class object that describes this class to scripts, as a new reference. Made
    // once per process; called with the Python lock held; Python failures are thrown.
    virtual PyObject* getClassDefinition() const = 0;

    // The link that scripts hold; cut (pointing nowhere) once this object is destroyed.
    const std::shared_ptr<PythonLink>& getLink() const { return m_link; }

protected:
    // Cuts the link with the Python lock held, so that a call of a script thread that already
    // reached this object finishes before the object goes. Every destructor of a derived class
    // calls it first, before its members are destroyed.
    void cutLink();

private:
    std::string m_className;
    std::shared_ptr<PythonLink> m_link;
};
} // namespace SCRIPTHOST
