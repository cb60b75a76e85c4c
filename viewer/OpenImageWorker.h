#pragma once

#include "imaging/Image.h"
#include "utilities/ProgressHandler.h"
#include "utilities/Protocol.h"
#include "utilities/String.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QThread;

namespace Viewer
{
// Opens one image file or ECWP stream through the imaging layer's factory away from the GUI
// thread, and passes the status texts of the opening on as a signal. The lines the opening writes
// to its protocol at normal level are kept, credentials removed, for the window's failure hint.
class OpenImageWorker : public QObject, public UTILITIES::ProgressHandler
{
    Q_OBJECT

public:
    // Opens a location with a protocol and a progress handler; an empty pointer when it cannot.
    using ImageOpener = std::function<std::shared_ptr<IMAGING::Image>(
        const UTILITIES::String& location, UTILITIES::Protocol* protocol,
        UTILITIES::ProgressHandler* handler)>;

    // The location may hold a user name and a password ("address|user|password").
    explicit OpenImageWorker(const UTILITIES::String& location, QObject* parent = nullptr);
    ~OpenImageWorker() override;

    // Replaces how every worker opens its location; an empty opener returns to the factory.
    static void setImageOpener(ImageOpener opener);

    std::shared_ptr<IMAGING::Image> getImage() const { return m_image; }
    UTILITIES::String getLocation() const { return m_location; }
    // The protocol lines of the last opening at normal level, with the location's credentials
    // taken out; a line that would still show the password is left out.
    UTILITIES::StringList getMessages() const;

    using UTILITIES::ProgressHandler::setStatus;
    void setStatus(std::string) override {}
    // Emits statusUpdate(QString); runs on the worker's thread.
    void setStatus(std::wstring status) override;
    void updateProgress(std::uint32_t) override {}

signals:
    void openFinished(bool opened);
    void statusUpdate(QString status);

public slots:
    // Opens the location and emits openFinished(bool) once. Run on a thread of its own, the
    // worker returns to the thread that made it just before it reports, so that it can be
    // released there whether or not its own thread still runs an event loop.
    void openImage();

private:
    class LineRecorder;

    UTILITIES::String m_location;
    std::shared_ptr<IMAGING::Image> m_image;
    std::unique_ptr<LineRecorder> m_protocol;
    QThread* m_home;
};
} // namespace Viewer
