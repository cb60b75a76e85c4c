/*
 * Opens one image, meant to run in a thread of its own, and reports the outcome by signal. The
 * opening function gets the worker as progress handler and a recorder that collects its messages.
 * When it returns, the image is detached from both, the worker moves back to the thread that
 * constructed it, and the result is announced. The collected messages are then available with the
 * credentials of the location filtered out.
 */
#include "OpenImageWorker.h"

#include "ViewerText.h"
#include "imaging/ECWImage.h"
#include "imaging/ImageCreator.h"
#include "utilities/StringHelpers.h"

#include <QThread>

#include <mutex>

namespace Viewer
{
namespace
{
std::mutex& openerMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Shared by all workers; access it only with openerMutex held. An empty function means that the
// image factory is used.
OpenImageWorker::ImageOpener& installedOpener()
{
    static OpenImageWorker::ImageOpener opener;
    return opener;
}

std::shared_ptr<IMAGING::Image> openWithFactory(const UTILITIES::String& location,
                                                UTILITIES::Protocol* protocol,
                                                UTILITIES::ProgressHandler* handler)
{
    return IMAGING::ImageCreator::getInstance().createImportImage(location, protocol, handler);
}

void replaceAll(UTILITIES::String& text, const UTILITIES::String& what,
                const UTILITIES::String& with)
{
    // An empty search text is found at every position, so the loop would never end.
    if (what.empty())
        return;
    // The search resumes behind the inserted text, so a replacement that contains the searched
    // text is not replaced again: "a" to "aa" turns "ba" into "baa".
    for (auto at = text.find(what); at != UTILITIES::String::npos;
         at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}
} // namespace

// Keeps the lines written at normal level or without a level; written by the worker's thread
// only while it opens, read after the result was reported.
class OpenImageWorker::LineRecorder : public UTILITIES::Protocol
{
public:
    using UTILITIES::Protocol::writeLine;
    void writeLine(const std::string& text) override { keep(UTILITIES::narrowToWide(text)); }
    void writeLine(const std::wstring& text) override { keep(text); }
    void writeLine(const std::string& text, unsigned int level) override
    {
        if (level <= NORMAL_OUTPUT)
            keep(UTILITIES::narrowToWide(text));
    }
    void writeLine(const std::wstring& text, unsigned int level) override
    {
        if (level <= NORMAL_OUTPUT)
            keep(text);
    }

    UTILITIES::StringList lines;

private:
    void keep(const std::wstring& text) { lines.push_back(text); }
};

OpenImageWorker::OpenImageWorker(const UTILITIES::String& location, QObject* parent)
    : QObject(parent), m_location(location), m_protocol(std::make_unique<LineRecorder>()),
      m_home(QThread::currentThread())
{
}

OpenImageWorker::~OpenImageWorker() { m_image.reset(); }

void OpenImageWorker::setImageOpener(ImageOpener opener)
{
    const std::lock_guard<std::mutex> lock(openerMutex());
    installedOpener() = std::move(opener);
}

void OpenImageWorker::setStatus(std::wstring status) { emit statusUpdate(toQString(status)); }

void OpenImageWorker::openImage()
{
    ImageOpener opener;
    {
        const std::lock_guard<std::mutex> lock(openerMutex());
        // Works on a copy so that the lock is not held during a long opening, which would make
        // other workers wait.
        opener = installedOpener();
    }
    if (!opener)
        opener = &openWithFactory;
    m_protocol->lines.clear();
    std::shared_ptr<IMAGING::Image> image = opener(m_location, m_protocol.get(), this);
    if (image)
    {
        // The image outlives the worker in its view: it must keep neither as protocol or handler.
        image->setProtocol(nullptr);
        // A handler that the opener set itself stays in place.
        if (image->getProgressHandler() == this)
            image->resetProgressHandler();
    }
    m_image = image;
    // Qt lets an object be moved only from the thread it currently lives in, so the worker has to
    // do this itself, here at the end of its work.
    if (thread() != m_home && m_home != nullptr)
        moveToThread(m_home);
    emit openFinished(m_image != nullptr);
}

UTILITIES::StringList OpenImageWorker::getMessages() const
{
    const UTILITIES::String shown = IMAGING::withoutCredentials(m_location);
    UTILITIES::String password;
    if (shown != m_location)
    {
        UTILITIES::StringList parts;
        UTILITIES::split(m_location, parts, UTXT("|"));
        if (parts.size() > 2)
            password = parts[2];
    }
    UTILITIES::StringList messages;
    for (UTILITIES::String line : m_protocol->lines)
    {
        // Replacing comes first, so that a line quoting the full location survives in its
        // shortened form. Only lines that still contain the password afterwards are dropped.
        replaceAll(line, m_location, shown);
        if (!password.empty() && line.find(password) != UTILITIES::String::npos)
            continue;
        messages.push_back(line);
    }
    return messages;
}
} // namespace Viewer
