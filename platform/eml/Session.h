#pragma once

#include <string>
#include <vector>

namespace EML
{
// The dialog layer's session of this process. There is at most one per process: the first
// start wins, later starts are refused and leave the running session alone.
class Session
{
public:
    Session() = delete;

    // Starts the process's session for the application with its session arguments
    // ("-privatesession", "-sessionname", <name>). False when a session runs already or the
    // application name is empty.
    static bool start(const std::string& applicationName,
                      const std::vector<std::string>& arguments);
    static bool isStarted();
    // The application and session name of the running session; empty when none runs.
    static std::string getApplicationName();
    static std::string getSessionName();
};
} // namespace EML
