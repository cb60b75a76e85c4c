/*
 * Checks how a worker class derived from Progressor finds the handler it reports to. It has a
 * handler of its own, which is used until another one is set and again once that one is removed or
 * destroyed. The connection runs through the Subject and observer calls: a set handler tells its
 * attached progressors when it goes away. The tests cover both orders of destruction and a subject
 * that is not the handler.
 */
#include "utilities/Progressor.h"

#include "utilities/ProgressHandler.h"
#include "utilities/Subject.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

using namespace UTILITIES;

namespace
{
class RecordingHandler : public ProgressHandler
{
public:
    using ProgressHandler::setStatus;
    // Overriding one setStatus would hide the others of the base class, which the using
    // declaration above prevents.
    void setStatus(std::wstring status) override { m_statuses.push_back(status); }
    void updateProgress(std::uint32_t percent) override { m_reported.push_back(percent); }

    std::vector<std::wstring> m_statuses;
    std::vector<std::uint32_t> m_reported;
};

// Stands for any class that reports progress, and can list itself when one of its subjects is
// destroyed.
class Worker : public Progressor
{
public:
    Worker() = default;
    explicit Worker(std::vector<const Worker*>* notices) : m_notices(notices) {}
    // Notes which workers heard of their handler going away.
    void subjectDeleted(Subject* subject) override
    {
        if (m_notices)
            m_notices->push_back(this);
        // The base class does the actual switch back to its own handler, so this call must remain.
        Progressor::subjectDeleted(subject);
    }
    // Null means that notices are not recorded. The list belongs to the test and has to outlive
    // the worker.
    std::vector<const Worker*>* m_notices = nullptr;

    void work()
    {
        // getProgressHandler is asked again for each report and needs no null check, since a
        // worker without a set handler gets its own one.
        getProgressHandler()->setStatus(std::wstring(L"working"));
        getProgressHandler()->setProgress(42);
    }
};
} // namespace

TEST(Progressor, ReportsToTheHandlerSetOnIt)
{
    RecordingHandler handler;
    Worker worker;
    worker.work(); // to its own, silent handler
    EXPECT_TRUE(handler.m_reported.empty());

    worker.setProgressHandler(&handler);
    EXPECT_EQ(worker.getProgressHandler(), &handler);
    worker.work();
    ASSERT_EQ(handler.m_statuses.size(), 1u);
    EXPECT_EQ(handler.m_statuses[0], L"working");
    EXPECT_EQ(handler.m_reported, std::vector<std::uint32_t>{42});

    // Null selects the worker's own handler, so the next work leaves the recorder at one entry.
    worker.setProgressHandler(nullptr);
    worker.work();
    EXPECT_EQ(handler.m_reported.size(), 1u);
    EXPECT_FALSE(worker.getProgressHandler()->isCanceled());
}

TEST(Progressor, FallsBackToItsOwnHandlerWhenTheHandlerDies)
{
    auto handler = std::make_unique<RecordingHandler>();
    auto worker = std::make_unique<Worker>();
    worker->setProgressHandler(handler.get());
    // The worker learns of this through subjectDeleted; without that, work below would call into
    // freed memory.
    handler.reset();
    EXPECT_NE(worker->getProgressHandler(), nullptr);
    worker->work();
    worker.reset(); // must not touch the destroyed handler
}

TEST(Progressor, DestroyedProgressorLeavesTheHandler)
{
    std::vector<const Worker*> notices;
    auto handler = std::make_unique<RecordingHandler>();
    // All three workers attach to the same handler. One is destroyed and one switches away before
    // the handler goes, so only this one may be notified.
    Worker stays(&notices);
    stays.setProgressHandler(handler.get());
    {
        auto first = std::make_unique<Worker>(&notices);
        Worker second(&notices);
        first->setProgressHandler(handler.get());
        second.setProgressHandler(handler.get());
        first.reset();
        // Switching away detaches too.
        second.setProgressHandler(nullptr);
        EXPECT_TRUE(second.isUsingOwnProgressHandler());
    }
    handler.reset(); // must not tell the destroyed progressors
    // Only the worker still attached heard of it, and fell back to its own handler.
    EXPECT_EQ(notices, std::vector<const Worker*>{&stays});
    EXPECT_TRUE(stays.isUsingOwnProgressHandler());
}

TEST(Progressor, AnotherSubjectGoingAwayKeepsTheHandler)
{
    RecordingHandler handler;
    Worker worker;
    worker.setProgressHandler(&handler);
    {
        Subject other;
        // The end of the block destroys this subject and notifies the worker. The worker has to
        // compare the subject with its handler, or it would drop a handler that is still alive.
        other.attach(&worker);
    }
    EXPECT_EQ(worker.getProgressHandler(), &handler);
    worker.resetProgressHandler();
}
