/*
 * Checks how a subject and its observers work together: who is told, in which order, and what
 * happens when observers leave or the subject dies. The observers here count their calls, and some
 * detach or delete themselves inside a callback, so the subject's list changes while it is being
 * walked. Observers on the stack are declared before their subject and so outlive it, which lets
 * the subject's destructor still call them.
 */
#include "utilities/Subject.h"

#include "utilities/Observer.h"
#include "utilities/UpdateParameters.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace UTILITIES;

namespace
{
// Records what it is told; the base subjectDeleted detaches it.
class RecordingObserver : public Observer
{
public:
    RecordingObserver(std::vector<const RecordingObserver*>* calls = nullptr) : m_calls(calls) {}

    void update(Subject* subject, const UpdateParameters& parameters) override
    {
        ++m_updates;
        m_lastSubject = subject;
        m_lastValue = parameters.getParameter(UTXT("key"));
        if (m_calls)
            m_calls->push_back(this);
    }
    void subjectDeleted(Subject* subject) override
    {
        ++m_deletions;
        Observer::subjectDeleted(subject);
    }

    int m_updates = 0;
    int m_deletions = 0;
    Subject* m_lastSubject = nullptr;
    String m_lastValue;

private:
    std::vector<const RecordingObserver*>* m_calls;
};

// Detaches itself and another observer while being notified.
class DetachingObserver : public Observer
{
public:
    DetachingObserver(Observer* other) : m_other(other) {}
    void update(Subject* subject, const UpdateParameters&) override
    {
        ++m_updates;
        // Both calls change the subject's list while its notify is still running.
        subject->detach(this);
        subject->detach(m_other);
    }
    int m_updates = 0;

private:
    Observer* m_other;
};

UpdateParameters withKey(const String& value)
{
    UpdateParameters parameters;
    parameters.setParameter(UTXT("key"), value);
    return parameters;
}
} // namespace

TEST(UpdateParameters, MissingKeyGivesEmptyTextAndSetReplaces)
{
    // A missing key gives an empty text and no error, so a caller cannot tell it from a key set to
    // an empty text.
    UpdateParameters parameters;
    EXPECT_EQ(parameters.getParameter(UTXT("a")), UTXT(""));
    parameters.setParameter(UTXT("a"), UTXT("1"));
    parameters.setParameter(UTXT("a"), UTXT("2"));
    const UpdateParameters copy = parameters;
    EXPECT_EQ(copy.getParameter(UTXT("a")), UTXT("2"));
}

TEST(Subject, NotifiesObserversInAttachOrderOnce)
{
    std::vector<const RecordingObserver*> calls;
    RecordingObserver first(&calls), second(&calls);
    Subject subject;
    subject.attach(&second);
    subject.attach(&first);
    // The repeated attach has no effect: this observer is told once and keeps its place ahead of
    // the other.
    subject.attach(&second);
    subject.notify(withKey(UTXT("v")));
    const std::vector<const RecordingObserver*> expected = {&second, &first};
    EXPECT_EQ(calls, expected);
    EXPECT_EQ(first.m_lastSubject, &subject);
    EXPECT_EQ(first.m_lastValue, UTXT("v"));
    subject.detach(&first);
    // Detaching an observer that has already left must be accepted quietly.
    subject.detach(&first);
    subject.detach(&second);
}

TEST(Subject, BlockedSubjectNotifiesNobody)
{
    RecordingObserver observer;
    Subject subject;
    subject.attach(&observer);
    subject.setBlocked(true);
    subject.notify(UpdateParameters());
    EXPECT_EQ(observer.m_updates, 0);
    // Blocked through setBlocked and released through setNotificationsBlocked, so both must act on
    // the same state. The notification sent while blocked is dropped, not delivered later: the
    // count becomes 1, not 2.
    subject.setNotificationsBlocked(false);
    subject.notify(UpdateParameters());
    EXPECT_EQ(observer.m_updates, 1);
    subject.detach(&observer);
}

TEST(Subject, ObserverDetachedDuringNotifyIsNotCalledAgain)
{
    RecordingObserver later;
    DetachingObserver detaching(&later);
    Subject subject;
    subject.attach(&detaching);
    subject.attach(&later);
    // The second observer was attached when notify began but is detached before its turn, so
    // walking a plain copy of the list would still call it.
    subject.notify(UpdateParameters());
    EXPECT_EQ(detaching.m_updates, 1);
    EXPECT_EQ(later.m_updates, 0);
    subject.notify(UpdateParameters());
    EXPECT_EQ(detaching.m_updates, 1);
}

TEST(Subject, DestroyedSubjectTellsEachSelfDetachingObserverOnce)
{
    RecordingObserver a, b, c;
    auto subject = std::make_unique<Subject>();
    subject->attach(&a);
    subject->attach(&b);
    subject->attach(&c);
    // Each observer detaches itself inside subjectDeleted, which shrinks the list during
    // destruction. An observer skipped by that would count 0, one told again would count 2.
    subject.reset();
    EXPECT_EQ(a.m_deletions, 1);
    EXPECT_EQ(b.m_deletions, 1);
    EXPECT_EQ(c.m_deletions, 1);
    EXPECT_EQ(a.m_updates, 0);
}

TEST(Subject, ObserversMayDieWhileTheSubjectIsDestroyed)
{
    // Each observer detaches and then deletes itself; the subject must not touch it afterwards.
    class SelfDeletingObserver : public Observer
    {
    public:
        // The counter lives in the test, because the observers no longer exist when it is read.
        explicit SelfDeletingObserver(int* told) : m_told(told) {}
        void subjectDeleted(Subject* subject) override
        {
            ++*m_told;
            Observer::subjectDeleted(subject);
            // Has to be the last step, since the base call above still needs this object to detach
            // it.
            delete this;
        }

    private:
        int* m_told;
    };
    int told = 0;
    auto subject = std::make_unique<Subject>();
    for (int i = 0; i < 3; ++i)
        subject->attach(new SelfDeletingObserver(&told));
    subject.reset();
    EXPECT_EQ(told, 3);
}

TEST(Subject, CopiesStartWithoutObservers)
{
    RecordingObserver observer;
    Subject subject;
    subject.attach(&observer);
    // Copying and assigning leave the observer with the source alone: neither new subject reaches
    // it, and the source still does.
    Subject copy(subject);
    copy.notify(UpdateParameters());
    EXPECT_EQ(observer.m_updates, 0);
    Subject assigned;
    assigned = subject;
    assigned.notify(UpdateParameters());
    EXPECT_EQ(observer.m_updates, 0);
    subject.notify(UpdateParameters());
    EXPECT_EQ(observer.m_updates, 1);
    subject.detach(&observer);
}
