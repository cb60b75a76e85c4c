/*
 * Keeps typed preferences in one JSON file, as definition, then element, then an object with type
 * and value. get() reads without a lock, which works because put() replaces the store by rename
 * and a reader therefore opens either the old file or the new one. put() takes an exclusive lock,
 * reads the store again, changes one entry, writes a temporary file and renames it over the store.
 * Reading again under the lock is what preserves entries that other processes have saved in the
 * meantime.
 */
#include "PreferenceStore.h"

#include "Environment.h"

#include <json/json.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace IMAGINE
{
namespace
{
const char* const STORE_FOLDER = "Orvane";
const char* const STORE_FILE = "imagine-preferences.json";
const char* const KEY_TYPE = "type";
const char* const KEY_VALUE = "value";

// These names are stored in the file and compared by get(), so renaming one makes the entries
// saved under it count as not found.
const char* kindName(PreferenceStore::Kind kind)
{
    switch (kind)
    {
    case PreferenceStore::Kind::String:
        return "string";
    case PreferenceStore::Kind::Boolean:
        return "boolean";
    case PreferenceStore::Kind::Number:
        return "number";
    case PreferenceStore::Kind::Enum:
        return "enum";
    }
    return "";
}

// Lets a unique_ptr own a file descriptor through an int on the heap. A failed open leaves -1
// there, which is not closed, but the int is still freed.
struct FileCloser
{
    void operator()(const int* fd) const
    {
        if (*fd >= 0)
            ::close(*fd);
        delete fd;
    }
};
using FileHandle = std::unique_ptr<int, FileCloser>;

// Missing and Broken are kept apart because put() may start a new store in the first case, but
// must not overwrite the file in the second.
enum class ReadOutcome
{
    Missing,
    Read,
    Broken
};

// Definitions are objects of elements; each element an object with a text "type".
bool hasStoreShape(const Json::Value& root)
{
    if (!root.isObject())
        return false;
    for (const Json::Value& definition : root)
    {
        if (!definition.isObject())
            return false;
        // isObject() has to come first, because looking up a key in a text or a number is an error
        // in JsonCpp. The value itself is not examined here; get() checks it against the requested
        // kind.
        for (const Json::Value& entry : definition)
            if (!entry.isObject() || !entry[KEY_TYPE].isString())
                return false;
    }
    return true;
}

ReadOutcome readStore(const std::string& path, Json::Value& root)
{
    struct stat status
    {
    };
    // Only a path that does not exist counts as Missing. Other failures, such as a folder without
    // search permission, are Broken, so that put() does not take the store for empty.
    if (::stat(path.c_str(), &status) != 0)
        return errno == ENOENT ? ReadOutcome::Missing : ReadOutcome::Broken;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return ReadOutcome::Broken;
    std::ostringstream text;
    text << in.rdbuf();
    const std::string content = text.str();
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    try
    {
        if (!reader->parse(content.data(), content.data() + content.size(), &root, &errors) ||
            !hasStoreShape(root))
            return ReadOutcome::Broken;
    }
    catch (const std::exception&)
    {
        // Nested deeper than the reader's limit: no store of ours.
        return ReadOutcome::Broken;
    }
    return ReadOutcome::Read;
}

// A temporary of put: ".<store name>.<writer's process id>.<random>.partial", beside the store.
std::string temporaryPrefix(const std::filesystem::path& store)
{
    return "." + store.filename().string() + ".";
}

// Removes the temporaries that writers which no longer run left beside the store (killed while
// writing), and those of the older naming "<store name>.XXXXXX". Called with the lock held.
void removeDeadTemporaries(const std::filesystem::path& store)
{
    const std::string prefix = temporaryPrefix(store);
    // The older names have exactly six letters or digits after this prefix. The lock file starts
    // the same way but has only the four of "lock", so it is not removed.
    const std::string oldPrefix = store.filename().string() + ".";
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(store.parent_path(), error))
    {
        const std::string name = entry.path().filename().string();
        bool dead = false;
        if (name.compare(0, prefix.size(), prefix) == 0 && name.size() > prefix.size() &&
            name.size() > 8 && name.compare(name.size() - 8, 8, ".partial") == 0)
        {
            const std::string rest = name.substr(prefix.size());
            // For ".imagine-preferences.json.4321.a1B2c3.partial" the rest is
            // "4321.a1B2c3.partial", and the conversion stops at the dot with 4321. Text without a
            // leading number gives 0, which the next line rules out.
            const long pid = std::strtol(rest.c_str(), nullptr, 10);
            // Signal 0 sends nothing and only asks whether the process exists. ESRCH means that it
            // does not; a refusal for lack of permission means that it runs under another user, so
            // its file is kept.
            dead = pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
        }
        else if (name.size() == oldPrefix.size() + 6 &&
                 name.compare(0, oldPrefix.size(), oldPrefix) == 0 &&
                 std::all_of(name.begin() + static_cast<std::ptrdiff_t>(oldPrefix.size()),
                             name.end(),
                             [](char c) { return std::isalnum(static_cast<unsigned char>(c)); }))
            dead = true; // mkstemp's names were only ever used under this lock
        std::error_code ignored;
        if (dead && entry.is_regular_file(ignored))
            std::filesystem::remove(entry.path(), ignored);
    }
}

// write() may take only part of the text, so the loop goes on from where it stopped. An
// interrupted call is repeated, while a result of 0 counts as failure and keeps the loop from
// running forever.
bool writeAll(int fd, const std::string& text)
{
    std::size_t written = 0;
    while (written < text.size())
    {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        written += static_cast<std::size_t>(n);
    }
    return true;
}
} // namespace

// The first variable with a value wins. With only HOME=/home/u set, the result is
// /home/u/.config/Orvane/imagine-preferences.json. An empty result means that no folder is known:
// get() then finds nothing, and put() fails with a message.
std::string PreferenceStore::defaultPath()
{
    std::string folder;
    for (const char* name : {"APPDATA", "XDG_CONFIG_HOME"})
    {
        folder = getEnvironment(name);
        if (!folder.empty())
            break;
    }
    if (folder.empty())
    {
        const std::string home = getEnvironment("HOME");
        if (home.empty())
            return std::string();
        folder = home + "/.config";
    }
    return folder + "/" + STORE_FOLDER + "/" + STORE_FILE;
}

PreferenceStore::PreferenceStore(std::string path) : m_path(std::move(path)) {}

// Returns false only for a store that cannot be read. A missing store, an absent entry or one of
// another type gives true with found false, and value is then left as the caller set it, so it can
// hold a default.
bool PreferenceStore::get(const std::string& definition, const std::string& element, Kind kind,
                          Value& value, bool& found)
{
    found = false;
    m_errorText.clear();
    if (m_path.empty())
        return true;
    Json::Value root;
    const ReadOutcome outcome = readStore(m_path, root);
    if (outcome == ReadOutcome::Missing)
        return true;
    if (outcome == ReadOutcome::Broken)
    {
        m_errorText = "Cannot read preferences from '" + m_path + "'.";
        return false;
    }
    // The lookup may insert empty members into root, but that is a local copy which is not written
    // back.
    const Json::Value& entry = root[definition][element];
    if (!entry.isObject() || entry[KEY_TYPE].asString() != kindName(kind))
        return true;
    const Json::Value& stored = entry[KEY_VALUE];
    switch (kind)
    {
    case Kind::String:
    // Text and enum values are stored alike. The type compared above keeps one from being returned
    // for the other.
    case Kind::Enum:
        if (!stored.isString())
            return true;
        value.text = stored.asString();
        break;
    case Kind::Boolean:
        if (!stored.isBool())
            return true;
        value.flag = stored.asBool();
        break;
    case Kind::Number:
        if (!stored.isNumeric())
            return true;
        value.number = stored.asDouble();
        break;
    }
    found = true;
    return true;
}

bool PreferenceStore::put(const std::string& definition, const std::string& element, Kind kind,
                          const Value& value)
{
    m_errorText.clear();
    const std::string cannotWrite = "Cannot write preferences to '" + m_path + "'.";
    if (m_path.empty())
    {
        m_errorText = "Cannot write preferences: no per-user folder is known.";
        return false;
    }
    const std::filesystem::path file(m_path);
    std::error_code error;
    // The result is not examined, because without the folder the lock file cannot be opened and
    // the call ends there.
    std::filesystem::create_directories(file.parent_path(), error);

    // The lock file stays; the store itself is only ever replaced by rename.
    FileHandle lock(
        new int(::open((m_path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)));
    if (*lock < 0)
    {
        m_errorText = cannotWrite;
        return false;
    }
    // Waits until other writers are done, and starts again after a signal. The lock lasts until
    // the descriptor is closed, which happens on each return from here on.
    while (::flock(*lock, LOCK_EX) != 0)
        if (errno != EINTR)
        {
            m_errorText = cannotWrite;
            return false;
        }

    Json::Value root(Json::objectValue);
    // A missing store leaves root as the empty object, to which the first entry is added.
    if (readStore(m_path, root) == ReadOutcome::Broken)
    {
        m_errorText = "Cannot read preferences from '" + m_path + "'.";
        return false;
    }
    Json::Value entry(Json::objectValue);
    entry[KEY_TYPE] = kindName(kind);
    switch (kind)
    {
    case Kind::String:
    case Kind::Enum:
        entry[KEY_VALUE] = value.text;
        break;
    case Kind::Boolean:
        entry[KEY_VALUE] = value.flag;
        break;
    case Kind::Number:
        entry[KEY_VALUE] = value.number;
        break;
    }
    // Replaces the whole entry, so an element may change its kind; the other entries are written
    // back with it.
    root[definition][element] = entry;

    Json::StreamWriterBuilder builder;
    builder["indentation"] = "\t";
    const std::string text = Json::writeString(builder, root) + "\n";

    removeDeadTemporaries(file);
    // Named with the process id, so that a later writer can tell a dead writer's leftover, and
    // ending in no image extension, so that no image pattern lists it.
    std::string temporary = (file.parent_path() / (temporaryPrefix(file) +
                                                   std::to_string(::getpid()) + ".XXXXXX.partial"))
                                .string();
    // The 8 is the length of ".partial", which follows the six X. The call replaces those in the
    // string itself, so temporary holds the real name for the rename. The file lies in the store's
    // folder because rename cannot cross file systems.
    FileHandle out(new int(::mkostemps(temporary.data(), 8, O_CLOEXEC)));
    if (*out < 0)
    {
        m_errorText = cannotWrite;
        return false;
    }
    // fsync comes before the rename so that the store's name does not come to stand for contents
    // that have not reached the disk.
    const bool written = ::fchmod(*out, 0600) == 0 && writeAll(*out, text) && ::fsync(*out) == 0;
    out.reset();
    // The rename swaps the files in one step. If it or the writing fails, the temporary is deleted
    // and the former store remains in place.
    if (!written || ::rename(temporary.c_str(), m_path.c_str()) != 0)
    {
        ::unlink(temporary.c_str());
        m_errorText = cannotWrite;
        return false;
    }
    return true;
}
} // namespace IMAGINE
