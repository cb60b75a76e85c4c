#pragma once

#include "utilities/String.h"

#include <json/value.h>

#include <vector>

namespace ORVANE
{
// A small JSON file in a folder of the user's settings that a workflow writes before a step of
// several files that must not be left half done, and removes when the step is over. It is named
// after its process and host ("<host>.<pid>.json"), so that a later run finds the journals of
// processes that ended in the middle (killed) and can take their steps back or finish them.
class ProcessJournal
{
public:
    // name: the folder below the user's settings folder, such as "Datenupdate".
    explicit ProcessJournal(const UTILITIES::String& name);

    // The folder's journals that processes of this host left when they ended. A journal of this
    // very process is an earlier holder of its id: no step runs while a run starts.
    std::vector<UTILITIES::String> findAbandoned() const;

    // Replaces this process's journal (or the one adopted) by value; false, with errno set, when it
    // cannot be written.
    bool write(const Json::Value& value) const;
    // Reads a journal; false when it cannot be read or holds no JSON object.
    static bool read(const UTILITIES::String& path, Json::Value& value);
    // Removes this process's journal.
    void remove() const;
    // Makes a journal that another process left this object's own: write and remove then work on
    // that file.
    void adopt(const UTILITIES::String& path) { m_path = path; }

    const UTILITIES::String& folder() const { return m_folder; }
    const UTILITIES::String& path() const { return m_path; }

private:
    UTILITIES::String m_folder;
    UTILITIES::String m_path;
};
} // namespace ORVANE
