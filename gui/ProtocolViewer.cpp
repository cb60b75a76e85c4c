/*
 * Queues protocol lines under a mutex and emits them in joined batches from Qt's event loop. The
 * writeLine overloads filter and stamp, addLine queues the line and posts a delivery unless one is
 * under way, and deliverPending posts itself again while lines remain. The queue and the posted
 * flag are touched only under m_lock.
 */
#include "ProtocolViewer.h"

#include "utilities/StringHelpers.h"

#include <QMetaObject>

namespace GUI
{
namespace
{
// Lines handed to the view in one event-loop turn: enough to keep up with any run, few enough
// that appending them never makes the window wait.
constexpr std::size_t LINES_PER_TURN = 250;
} // namespace

ProtocolViewer::ProtocolViewer() : QObject(nullptr) {}

ProtocolViewer::~ProtocolViewer()
{
    // Qt drops queued calls to a destroyed object, so the remaining lines leave here directly, in
    // one signal without the per-turn limit.
    UTILITIES::String rest;
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        for (const UTILITIES::String& line : m_pending)
        {
            if (!rest.empty())
                rest += UTXT("\n");
            rest += line;
        }
        m_pending.clear();
    }
    if (!rest.empty())
        emit UpdateProtocol(rest);
}

void ProtocolViewer::writeLine(const std::string& text)
{
    writeLine(UTILITIES::narrowToWide(text));
}

void ProtocolViewer::writeLine(const std::wstring& text)
{
    if (m_level > NO_OUTPUT)
        addLine(UTILITIES::getTimeStamp() + UTXT(": ") + text);
}

void ProtocolViewer::writeLine(const std::string& text, unsigned int level)
{
    if (level <= m_level)
        writeLine(text);
}

void ProtocolViewer::writeLine(const std::wstring& text, unsigned int level)
{
    if (level <= m_level)
        writeLine(text);
}

void ProtocolViewer::addLine(const UTILITIES::String& line)
{
    const std::lock_guard<std::mutex> lock(m_lock);
    m_pending.push_back(line);
    // A posted delivery picks this line up too: 1000 lines queued before it runs cost one post
    // here and drain in four turns of 250.
    if (m_deliveryPosted)
        return;
    m_deliveryPosted = true;
    QMetaObject::invokeMethod(this, &ProtocolViewer::deliverPending, Qt::QueuedConnection);
}

void ProtocolViewer::deliverPending()
{
    UTILITIES::String lines;
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        for (std::size_t n = 0; n < LINES_PER_TURN && !m_pending.empty(); ++n)
        {
            if (n > 0)
                lines += UTXT("\n");
            lines += m_pending.front();
            m_pending.pop_front();
        }
        if (m_pending.empty())
            m_deliveryPosted = false;
        else
            QMetaObject::invokeMethod(this, &ProtocolViewer::deliverPending, Qt::QueuedConnection);
    }
    // Emitted after the lock is released, since a directly connected slot that writes a line would
    // otherwise block on the mutex its own thread holds.
    if (!lines.empty())
        emit UpdateProtocol(lines);
}
} // namespace GUI
