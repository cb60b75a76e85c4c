#pragma once

#include "Observer.h"
#include "ProgressHandler.h"

namespace UTILITIES
{
// Base of everything that reports progress. Reports go to the handler set on it, or to a silent
// handler of its own; a progressor never keeps a pointer to a handler that was destroyed.
class Progressor : public Observer
{
public:
    Progressor();
    Progressor(const Progressor&) = delete;
    Progressor& operator=(const Progressor&) = delete;
    ~Progressor() override;

    // Falls back to the own handler when the current handler goes away.
    void subjectDeleted(Subject* subject) override;
    // The handler is not owned; null means the own handler.
    virtual void setProgressHandler(ProgressHandler* handler);
    virtual void resetProgressHandler();

    // The handler to report to; never null.
    ProgressHandler* getProgressHandler() const { return m_progressHandler; }
    bool isUsingOwnProgressHandler() const { return m_progressHandler == &m_ownProgressHandler; }

private:
    ProgressHandler* m_progressHandler;
    ProgressHandler m_ownProgressHandler;
};
} // namespace UTILITIES
