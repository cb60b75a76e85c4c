#pragma once

#include "UpdateParameters.h"

#include <vector>

namespace UTILITIES
{
class Observer;

// Notifies its observers synchronously, in attach order. Observers are not owned; each is told
// once, through subjectDeleted, when the subject goes away. Copies start without observers.
class Subject
{
public:
    Subject() = default;
    Subject(const Subject& other);
    // Keeps this subject's own observers and blocked state.
    Subject& operator=(const Subject& other);
    virtual ~Subject();

    // Appends the observer unless it is attached already.
    virtual void attach(Observer* observer);
    virtual void detach(Observer* observer);
    // Calls update on every observer unless notifications are blocked. An observer that is
    // detached while the others are told is not called any more.
    virtual void notify(const UpdateParameters& parameters);

    void setBlocked(bool blocked) { m_blocked = blocked; }
    void setNotificationsBlocked(bool blocked) { setBlocked(blocked); }

private:
    bool isAttached(const Observer* observer) const;

    std::vector<Observer*> m_observers;
    bool m_blocked = false;
};
} // namespace UTILITIES
