/*
 * Names, writes, reads and finds the JSON files that mark a step in progress. The constructor
 * derives the folder and this process's own path from the settings folder, host name and process
 * id, and creates nothing on disk. The folder comes into being with the first write. A scan of the
 * folder takes the name apart again with the same pattern, so building and parsing the name must
 * stay in step.
 */
#include "ProcessJournal.h"

#include "core/ProjectSettings.h"
#include "utilities/FileName.h"
#include "utilities/FileSystem.h"
#include "utilities/JsonHelpers.h"
#include "utilities/ProcessMark.h"
#include "utilities/StringHelpers.h"

#include <fstream>
#include <sstream>
#include <unistd.h>

namespace ORVANE
{
using UTILITIES::String;

namespace
{
const char* const EXTENSION = ".json";

// The process id in a journal's name "<host>.<pid>.json"; false for other names or other hosts.
bool parseJournalName(const String& fileName, long& pid)
{
    const std::string name = UTILITIES::wideToNarrow(fileName);
    const std::string end = EXTENSION;
    if (name.size() <= end.size() || name.compare(name.size() - end.size(), end.size(), end) != 0)
        return false;
    const std::string stem = name.substr(0, name.size() - end.size());
    const std::size_t dot = stem.rfind('.');
    // The last dot splits host and id, because a host name may contain dots itself. Nine digits at
    // most are accepted, so the sum below cannot overflow a long: "pc.lan.4711" gives 4711, an id
    // of ten digits is refused.
    if (dot == std::string::npos || dot + 1 >= stem.size() || dot + 10 < stem.size() ||
        stem.substr(0, dot) != UTILITIES::processHostName())
        return false;
    pid = 0;
    for (std::size_t i = dot + 1; i < stem.size(); ++i)
    {
        if (stem[i] < '0' || stem[i] > '9')
            return false;
        pid = pid * 10 + (stem[i] - '0');
    }
    return pid > 0;
}
} // namespace

ProcessJournal::ProcessJournal(const String& name)
    : m_folder(ProjectSettings::makeSettingsFolder(ProjectSettings::getUserFolder()) + name +
               UTXT("/"))
{
    m_path = m_folder + UTILITIES::narrowToWide(UTILITIES::processHostName()) + UTXT(".") +
             UTILITIES::toString(static_cast<long>(::getpid())) +
             UTILITIES::narrowToWide(EXTENSION);
}

std::vector<String> ProcessJournal::findAbandoned() const
{
    UTILITIES::StringList entries;
    UTILITIES::listDirectory(entries, m_folder, UTXT("*") + UTILITIES::narrowToWide(EXTENSION));
    std::vector<String> abandoned;
    for (const String& entry : entries)
    {
        long pid = 0;
        // A refused name may leave a partial number in pid, so pid counts only after
        // parseJournalName has returned true.
        if (parseJournalName(UTILITIES::FileName(entry).getFileName(), pid) &&
            (pid == static_cast<long>(::getpid()) || UTILITIES::processHasEnded(pid)))
            abandoned.push_back(entry);
    }
    return abandoned;
}

bool ProcessJournal::write(const Json::Value& value) const
{
    // The folder is tested first and created only when absent; replaceFile runs only once it
    // exists.
    return (UTILITIES::directoryExists(m_folder) || UTILITIES::createDirectory(m_folder, true)) &&
           UTILITIES::replaceFile(m_path, UTILITIES::writeJson(value));
}

bool ProcessJournal::read(const String& path, Json::Value& value)
{
    std::ifstream stream(UTILITIES::wideToNarrow(path));
    std::ostringstream text;
    text << stream.rdbuf();
    return stream.is_open() && UTILITIES::parseJson(text.str(), value) && value.isObject();
}

void ProcessJournal::remove() const { UTILITIES::removeFile(m_path); }
} // namespace ORVANE
