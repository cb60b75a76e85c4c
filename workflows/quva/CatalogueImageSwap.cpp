#include "CatalogueImageSwap.h"

#include "utilities/FileSystem.h"
#include "utilities/JsonHelpers.h"
#include "utilities/StringHelpers.h"
#include "utilities/TemporaryFile.h"

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace ORVANE
{
using UTILITIES::FileName;
using UTILITIES::String;
using UTILITIES::StringList;

namespace
{
// Extensions of the files that belong to an image beside it.
const char* const SIDE_EXTENSIONS[] = {"j2i", "ige", "aux", "rrd", "rge"};
const String STAGED_SUFFIX = UTXT(".orvane-neu");
const String ASIDE_SUFFIX = UTXT(".orvane-alt");

const char* const PHASES[] = {"preparing", "swapping", "added", "restoring"};

std::string narrow(const String& text) { return UTILITIES::wideToNarrow(text); }
String wide(const std::string& text) { return UTILITIES::narrowToWide(text); }

String withExtension(const FileName& file, const char* extension)
{
    FileName copy = file;
    copy.setExtension(wide(extension));
    return copy.getFullPath();
}

// Whether a regular file (not a link) stands under path.
bool isPlainFile(const String& path)
{
    struct stat info
    {
    };
    return ::lstat(narrow(path).c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// A second name for the file that was, without a moment in which path is missing; a copy where
// the file system has no hard links.
bool keepCopy(const String& path, const String& copy)
{
    UTILITIES::removeFile(copy);
    if (::link(narrow(path).c_str(), narrow(copy).c_str()) == 0)
        return true;
    return UTILITIES::copyFile(path, copy);
}

// The steps as pairs [temporary, catalogued path].
template <typename Steps> Json::Value stepsToJson(const Steps& steps)
{
    Json::Value array(Json::arrayValue);
    for (const auto& step : steps)
    {
        Json::Value pair(Json::arrayValue);
        pair.append(UTILITIES::stringToJson(step.temporary));
        pair.append(UTILITIES::stringToJson(step.path));
        array.append(pair);
    }
    return array;
}

// Whether one of the steps belongs to the catalogued path.
template <typename Steps> bool holdsPath(const Steps& steps, const String& path)
{
    return std::any_of(steps.begin(), steps.end(),
                       [&path](const auto& step) { return step.path == path; });
}

} // namespace

CatalogueImageSwap::CatalogueImageSwap() : m_journal(UTXT("Datenupdate")) {}

CatalogueImageSwap::~CatalogueImageSwap() = default;

bool CatalogueImageSwap::fail(const String& message)
{
    m_error = message;
    m_reason.clear();
    return false;
}

bool CatalogueImageSwap::failWithReason(const String& message)
{
    const String reason = wide(UTILITIES::describeSystemError(errno));
    fail(message);
    m_reason = reason;
    return false;
}

bool CatalogueImageSwap::write(Phase phase)
{
    Json::Value journal(Json::objectValue);
    journal["phase"] = PHASES[static_cast<int>(phase)];
    journal["target"] = UTILITIES::stringToJson(m_target);
    journal["entry"] = m_entry;
    journal["staged"] = stepsToJson(m_staged);
    journal["aside"] = stepsToJson(m_aside);
    if (!m_journal.write(journal))
        return failWithReason(UTXT("Fehler beim Schreiben der Datei ") + m_journal.path() +
                              UTXT("."));
    m_phase = phase;
    m_written = true;
    return true;
}

bool CatalogueImageSwap::load(const String& journal)
{
    m_journal.adopt(journal);
    m_written = true;
    Json::Value value;
    if (!ProcessJournal::read(journal, value))
        return fail(UTXT("Die Datei ") + journal + UTXT(" kann nicht gelesen werden."));
    m_phase = Phase::PREPARING;
    for (int i = 0; i < 4; ++i)
        if (UTILITIES::getJsonMember(value, "phase").asString() == PHASES[i])
            m_phase = static_cast<Phase>(i);
    m_target = UTILITIES::jsonToString(UTILITIES::getJsonMember(value, "target"));
    m_entry = UTILITIES::getJsonMember(value, "entry");
    for (const auto& [key, steps] :
         {std::pair<const char*, std::vector<Step>*>{"staged", &m_staged}, {"aside", &m_aside}})
    {
        steps->clear();
        for (const Json::Value& pair : UTILITIES::getJsonMember(value, key))
            if (pair.isArray() && pair.size() == 2)
                steps->push_back(
                    {UTILITIES::jsonToString(pair[0]), UTILITIES::jsonToString(pair[1])});
    }
    return true;
}

bool CatalogueImageSwap::prepare(const FileName& image, const FileName& target,
                                 const Json::Value& entry)
{
    m_target = target.getFullPath();
    m_entry = entry;
    m_staged.clear();
    m_aside.clear();
    std::vector<std::pair<String, String>> copies = {{image.getFullPath(), m_target}};
    // Not every image has an index file; one that is missing is nothing to copy.
    const String index = withExtension(image, "j2i");
    if (UTILITIES::fileExists(index))
        copies.emplace_back(index, withExtension(target, "j2i"));
    StringList old = {m_target, m_target + UTXT(".xml")};
    for (const char* extension : SIDE_EXTENSIONS)
        old.push_back(withExtension(target, extension));

    // The journal comes first: whatever follows, a later run knows what to take back.
    if (!write(Phase::PREPARING))
        return false;
    bool ok = true;
    for (const auto& [source, path] : copies)
    {
        const String staged = path + STAGED_SUFFIX;
        UTILITIES::removeFile(staged);
        if (!UTILITIES::copyFile(source, staged))
        {
            ok = failWithReason(UTXT("Fehler beim Kopieren der Bilddatei ") + source +
                                UTXT(" nach ") + path + UTXT("."));
            break;
        }
        m_staged.push_back({staged, path});
    }
    for (const String& path : old)
    {
        if (!ok || !isPlainFile(path))
            continue;
        const String aside = path + ASIDE_SUFFIX;
        if (!keepCopy(path, aside))
        {
            ok = failWithReason(UTXT("Fehler beim Kopieren der Datei ") + path + UTXT(" nach ") +
                                aside + UTXT("."));
            break;
        }
        m_aside.push_back({aside, path});
    }
    if (ok && write(Phase::SWAPPING))
        return true;
    const String error = m_error;
    const String reason = m_reason;
    restoreFiles();
    forget();
    m_error = error;
    m_reason = reason;
    return false;
}

bool CatalogueImageSwap::swap()
{
    // The image itself first: renamed over the old one, its name is never without a file.
    for (const Step& step : m_staged)
        if (!UTILITIES::renameFile(step.temporary, step.path, true))
            return failWithReason(UTXT("Fehler beim Kopieren der Bilddatei ") + step.temporary +
                                  UTXT(" nach ") + step.path + UTXT("."));
    // The old image's other files describe what is gone.
    for (const Step& step : m_aside)
        if (!holdsPath(m_staged, step.path))
            UTILITIES::removeFile(step.path);
    return true;
}

bool CatalogueImageSwap::markAdded() { return write(Phase::ADDED); }

void CatalogueImageSwap::finish()
{
    for (const Step& step : m_aside)
        UTILITIES::removeFile(step.temporary);
    for (const Step& step : m_staged)
        UTILITIES::removeFile(step.temporary);
    forget();
}

bool CatalogueImageSwap::restoreFiles()
{
    bool ok = true;
    // Runs again after a process ended half-way through it: a step already done is skipped.
    for (const Step& step : m_aside)
        // A second name of the file still in place is only dropped: a rename between two names
        // of one file leaves both.
        if (UTILITIES::isSameFile(step.temporary, step.path))
            UTILITIES::removeFile(step.temporary);
        else if (isPlainFile(step.temporary) &&
                 !UTILITIES::renameFile(step.temporary, step.path, true))
            ok = failWithReason(UTXT("Fehler beim Kopieren der Datei ") + step.temporary +
                                UTXT(" nach ") + step.path + UTXT("."));
    if (m_phase != Phase::PREPARING)
        for (const Step& step : m_staged)
            // A new file that no old one stood for goes; the others were just put back.
            if (!holdsPath(m_aside, step.path))
                UTILITIES::removeFile(step.path);
    for (const Step& step : m_staged)
        UTILITIES::removeFile(step.temporary);
    if (ok && m_phase != Phase::PREPARING && m_phase != Phase::RESTORING)
        ok = write(Phase::RESTORING);
    return ok;
}

void CatalogueImageSwap::forget()
{
    if (m_written)
        m_journal.remove();
    m_written = false;
}
} // namespace ORVANE
