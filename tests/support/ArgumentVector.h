#pragma once

#include <string>
#include <vector>

namespace TESTING
{
// The argument vector of a program started without a shell: the program, then its arguments,
// then the null pointer that ends the list. The pointers refer to texts this object owns.
class ArgumentVector
{
public:
    ArgumentVector(const std::string& program, const std::vector<std::string>& args)
        : m_texts{program}
    {
        m_texts.insert(m_texts.end(), args.begin(), args.end());
        for (std::string& text : m_texts)
            m_pointers.push_back(text.data());
        m_pointers.push_back(nullptr);
    }
    ArgumentVector(const ArgumentVector&) = delete;
    ArgumentVector& operator=(const ArgumentVector&) = delete;

    char** data() { return m_pointers.data(); }

private:
    std::vector<std::string> m_texts;
    std::vector<char*> m_pointers;
};
} // namespace TESTING
