#include "Subject.h"

#include "Observer.h"

#include <algorithm>

namespace UTILITIES
{
Subject::Subject(const Subject&) {}

Subject& Subject::operator=(const Subject&) { return *this; }

Subject::~Subject()
{
    // Observers usually detach themselves in subjectDeleted; they find an empty list.
    std::vector<Observer*> observers;
    observers.swap(m_observers);
    for (Observer* observer : observers)
        observer->subjectDeleted(this);
}

bool Subject::isAttached(const Observer* observer) const
{
    return std::find(m_observers.begin(), m_observers.end(), observer) != m_observers.end();
}

void Subject::attach(Observer* observer)
{
    if (observer && !isAttached(observer))
        m_observers.push_back(observer);
}

void Subject::detach(Observer* observer)
{
    const auto it = std::find(m_observers.begin(), m_observers.end(), observer);
    if (it != m_observers.end())
        m_observers.erase(it);
}

void Subject::notify(const UpdateParameters& parameters)
{
    if (m_blocked)
        return;
    // An observer may attach or detach observers from within update.
    const std::vector<Observer*> observers = m_observers;
    for (Observer* observer : observers)
        if (isAttached(observer))
            observer->update(this, parameters);
}
} // namespace UTILITIES
