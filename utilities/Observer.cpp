/*
 * Gives observers default reactions: ignore updates, detach from a dying subject.
 */
#include "Observer.h"

#include "Subject.h"

namespace UTILITIES
{
void Observer::update(Subject*, const UpdateParameters&) {}

void Observer::subjectDeleted(Subject* subject)
{
    if (subject)
        subject->detach(this);
}
} // namespace UTILITIES
