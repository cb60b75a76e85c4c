#include "PreferenceStore.h"

#include "Environment.h"

#include <json/json.h>

#include <cerrno>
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

enum class ReadOutcome
{
    Missing,
    Read,
    Broken
};

ReadOutcome readStore(const std::string& path, Json::Value& root)
{
    struct stat status
    {
    };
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
    if (!reader->parse(content.data(), content.data() + content.size(), &root, &errors) ||
        !root.isObject())
        return ReadOutcome::Broken;
    return ReadOutcome::Read;
}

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
    const Json::Value& entry = root[definition][element];
    if (!entry.isObject() || entry[KEY_TYPE].asString() != kindName(kind))
        return true;
    const Json::Value& stored = entry[KEY_VALUE];
    switch (kind)
    {
    case Kind::String:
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
    std::filesystem::create_directories(file.parent_path(), error);

    // The lock file stays; the store itself is only ever replaced by rename.
    FileHandle lock(
        new int(::open((m_path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)));
    if (*lock < 0)
    {
        m_errorText = cannotWrite;
        return false;
    }
    while (::flock(*lock, LOCK_EX) != 0)
        if (errno != EINTR)
        {
            m_errorText = cannotWrite;
            return false;
        }

    Json::Value root(Json::objectValue);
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
    root[definition][element] = entry;

    Json::StreamWriterBuilder builder;
    builder["indentation"] = "\t";
    const std::string text = Json::writeString(builder, root) + "\n";

    std::string temporary = m_path + ".XXXXXX";
    FileHandle out(new int(::mkostemp(temporary.data(), O_CLOEXEC)));
    if (*out < 0)
    {
        m_errorText = cannotWrite;
        return false;
    }
    const bool written = ::fchmod(*out, 0600) == 0 && writeAll(*out, text) && ::fsync(*out) == 0;
    out.reset();
    if (!written || ::rename(temporary.c_str(), m_path.c_str()) != 0)
    {
        ::unlink(temporary.c_str());
        m_errorText = cannotWrite;
        return false;
    }
    return true;
}
} // namespace IMAGINE
