// A stand-in outside program for the tests of the process runner. The first argument selects
// what it does:
//   args A B ...        prints every further argument on a line of its own, between < and >
//   write N out|err     writes N bytes of a fixed pattern to standard output or error
//   both N              writes N bytes to each of standard output and error, alternating
//   exit CODE           ends with that exit status
//   stdin               reads standard input to its end and prints how many bytes came
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace
{
// The same pattern the tests rebuild: letters with a line feed after every 99.
char patternByte(std::size_t index)
{
    return index % 100 == 99 ? '\n' : static_cast<char>('a' + index % 26);
}

void writeAll(int fd, const std::string& data)
{
    std::size_t done = 0;
    while (done < data.size())
    {
        const ssize_t written = ::write(fd, data.data() + done, data.size() - done);
        if (written <= 0)
            std::exit(90);
        done += static_cast<std::size_t>(written);
    }
}

std::string pattern(std::size_t from, std::size_t count)
{
    std::string chunk(count, '\0');
    for (std::size_t i = 0; i < count; ++i)
        chunk[i] = patternByte(from + i);
    return chunk;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 64;
    const std::string mode = argv[1];
    if (mode == "args")
    {
        std::string text;
        for (int i = 2; i < argc; ++i)
            text += std::string("<") + argv[i] + ">\n";
        writeAll(STDOUT_FILENO, text);
        return 0;
    }
    if (mode == "write" && argc == 4)
    {
        const std::size_t total = std::strtoull(argv[2], nullptr, 10);
        const int fd = std::strcmp(argv[3], "err") == 0 ? STDERR_FILENO : STDOUT_FILENO;
        for (std::size_t done = 0; done < total; done += 8192)
            writeAll(fd, pattern(done, std::min<std::size_t>(8192, total - done)));
        return 0;
    }
    if (mode == "both" && argc == 3)
    {
        const std::size_t total = std::strtoull(argv[2], nullptr, 10);
        for (std::size_t done = 0; done < total; done += 4096)
        {
            const std::string chunk = pattern(done, std::min<std::size_t>(4096, total - done));
            writeAll(STDOUT_FILENO, chunk);
            writeAll(STDERR_FILENO, chunk);
        }
        return 0;
    }
    if (mode == "exit" && argc == 3)
        return std::atoi(argv[2]);
    if (mode == "stdin")
    {
        std::size_t count = 0;
        char buffer[4096];
        ssize_t got = 0;
        while ((got = ::read(STDIN_FILENO, buffer, sizeof buffer)) > 0)
            count += static_cast<std::size_t>(got);
        writeAll(STDOUT_FILENO, std::to_string(count));
        return got < 0 ? 1 : 0;
    }
    return 64;
}
