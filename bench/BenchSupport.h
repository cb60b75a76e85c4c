#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

namespace BENCH
{
// A private temporary folder (mkdtemp, mode 0700) for a benchmark's files, removed with
// everything in it at the end. path() is empty when the folder could not be made.
class BenchFolder
{
public:
    // Below $TMPDIR, else /tmp.
    BenchFolder() : BenchFolder(std::getenv("TMPDIR")) {}
    // Below base, else /tmp when base is null or empty.
    explicit BenchFolder(const char* base)
    {
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/orvane-bench-XXXXXX";
        if (::mkdtemp(pattern.data()) != nullptr)
            m_path = pattern;
    }
    BenchFolder(const BenchFolder&) = delete;
    BenchFolder& operator=(const BenchFolder&) = delete;
    ~BenchFolder()
    {
        std::error_code ignored;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, ignored);
    }

    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

inline double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}
} // namespace BENCH
