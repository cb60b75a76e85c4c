#pragma once

namespace UTILITIES
{
class Subject;
class UpdateParameters;

// Receives the notifications of the subjects it is attached to. Destroying an observer detaches
// it from nothing: an observer detaches itself before it goes away.
class Observer
{
public:
    Observer() = default;
    Observer(const Observer&) = default;
    Observer& operator=(const Observer&) = default;
    virtual ~Observer() = default;

    virtual void update(Subject* subject, const UpdateParameters& parameters);
    // Called once by a subject's destructor; the subject's own state is gone by then, only
    // detach may be called on it. The base detaches this observer.
    virtual void subjectDeleted(Subject* subject);
};
} // namespace UTILITIES
