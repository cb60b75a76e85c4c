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

PythonBase::~PythonBase() { m_link->cut(); }
} // namespace SCRIPTHOST
