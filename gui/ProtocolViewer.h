#pragma once

#include "utilities/ProtocolFile.h"
#include "utilities/String.h"

#include <QObject>

#include <deque>
#include <mutex>

namespace GUI
{
// The protocol of a run started from the main window: time-stamped lines leave as the signal
// UpdateProtocol for the protocol view. Writers of any thread are serialised; lines that arrive
// faster than the view takes them are handed over together, a bounded number per event-loop turn,
// so that a chatty run never stalls the window. The object lives in the GUI thread.
class ProtocolViewer : public QObject, public UTILITIES::ProtocolFile
{
    Q_OBJECT

public:
    ProtocolViewer();
    // Hands the lines not yet delivered over before it goes.
    ~ProtocolViewer() override;

    using UTILITIES::ProtocolFile::writeLine;
    // 8-bit texts are UTF-8.
    void writeLine(const std::string& text) override;
    void writeLine(const std::wstring& text) override;
    void writeLine(const std::string& text, unsigned int level) override;
    void writeLine(const std::wstring& text, unsigned int level) override;

signals:
    // One or more finished lines, separated by line feeds.
    void UpdateProtocol(UTILITIES::String lines);

private:
    void addLine(const UTILITIES::String& text);
    void deliverPending();

    std::mutex m_lock;
    std::deque<UTILITIES::String> m_pending;
    bool m_deliveryPosted = false;
};
} // namespace GUI
