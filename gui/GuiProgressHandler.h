#pragma once

#include "utilities/ProgressHandler.h"
#include "utilities/String.h"

#include <QObject>

namespace GUI
{
// The progress handler of a run started from the main window: every status text and progress
// value becomes a signal, which queued connections bring to the window's thread. It lives in the
// GUI thread and is called from the worker threads.
class GuiProgressHandler : public QObject, public UTILITIES::ProgressHandler
{
    Q_OBJECT

public:
    GuiProgressHandler();
    ~GuiProgressHandler() override;

    // 8-bit texts are UTF-8.
    void setStatus(std::string status) override;
    void setStatus(std::wstring status) override;
    // During an import the value is the number of records read so far, not a percentage.
    void updateProgress(std::uint32_t value) override;

signals:
    void UpdateStatus(UTILITIES::String status);
    void UpdateProgress(uint value);
};
} // namespace GUI
