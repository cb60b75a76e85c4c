#pragma once

#include "utilities/StringHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace TESTING
{
// The whole content of a file, empty when it cannot be read.
inline std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A private temporary folder (mode 0700, below $TMPDIR or /tmp) that is removed with everything
// in it at the end of the test. Symbolic links inside are removed, never followed.
class ScratchFolder
{
public:
    ScratchFolder()
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/orvane-test-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr)
            ADD_FAILURE() << "cannot create a temporary folder below " << pattern;
        m_native = pattern;
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    ~ScratchFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_native, ignored);
    }

    // Narrow (UTF-8) path of the folder or of a path relative to it.
    std::string native(const std::string& relative = std::string()) const
    {
        return relative.empty() ? m_native : m_native + "/" + relative;
    }
    UTILITIES::String path(const std::string& relative = std::string()) const
    {
        return UTILITIES::narrowToWide(native(relative));
    }
    // Writes a file (creating its folders) and returns its program-text path.
    UTILITIES::String write(const std::string& relative, const std::string& content) const
    {
        const std::filesystem::path file(native(relative));
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << content;
        return path(relative);
    }
    std::string read(const std::string& relative) const { return readFile(native(relative)); }
    // The names of the entries directly in the folder (or in a folder below it), sorted.
    std::vector<std::string> entries(const std::string& relative = std::string()) const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(native(relative)))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::string m_native;
};

// Sets (or with no value unsets) an environment variable for the scope of a test.
class ScopedEnvironment
{
public:
    ScopedEnvironment(const char* name, const std::optional<std::string>& value) : m_name(name)
    {
        if (const char* previous = std::getenv(name))
            m_previous = previous;
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
    ~ScopedEnvironment()
    {
        if (m_previous)
            ::setenv(m_name.c_str(), m_previous->c_str(), 1);
        else
            ::unsetenv(m_name.c_str());
    }

private:
    std::string m_name;
    std::optional<std::string> m_previous;
};
} // namespace TESTING
