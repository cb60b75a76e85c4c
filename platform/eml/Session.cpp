/*
 * Keeps one process-wide record behind a mutex: start fills it once, and the getters return copies
 * made under the lock. The started flag is set last, and a refused start changes nothing.
 */
#include "Session.h"

#include <mutex>

namespace EML
{
namespace
{
struct SessionState
{
    std::mutex mutex;
    bool started = false;
    std::string applicationName;
    std::string sessionName;
};

SessionState& state()
{
    static SessionState instance;
    return instance;
}
} // namespace

bool Session::start(const std::string& applicationName, const std::vector<std::string>& arguments)
{
    SessionState& session = state();
    std::lock_guard<std::mutex> lock(session.mutex);
    if (session.started || applicationName.empty())
        return false;
    session.applicationName = applicationName;
    // The bound i + 1 < size() copes with an empty list and ignores a trailing "-sessionname" that
    // has no value. If the option is repeated, the last name wins.
    for (std::size_t i = 0; i + 1 < arguments.size(); ++i)
        if (arguments[i] == "-sessionname")
            session.sessionName = arguments[i + 1];
    session.started = true;
    return true;
}

bool Session::isStarted()
{
    SessionState& session = state();
    std::lock_guard<std::mutex> lock(session.mutex);
    return session.started;
}

std::string Session::getApplicationName()
{
    SessionState& session = state();
    std::lock_guard<std::mutex> lock(session.mutex);
    return session.applicationName;
}

std::string Session::getSessionName()
{
    SessionState& session = state();
    std::lock_guard<std::mutex> lock(session.mutex);
    return session.sessionName;
}
} // namespace EML
