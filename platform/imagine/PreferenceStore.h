#pragma once

#include <string>

namespace IMAGINE
{
// The user preferences of the imaging programs: typed values keyed by preference definition and
// element, in "Orvane/imagine-preferences.json" below the per-user folder. Updates of several
// processes are serialised by an exclusive lock, and the file is replaced through a temporary
// file, so it is always whole. A store that cannot be parsed is never overwritten.
class PreferenceStore
{
public:
    enum class Kind
    {
        String,
        Boolean,
        Number,
        Enum
    };

    struct Value
    {
        std::string text; // String and Enum
        bool flag = false;
        double number = 0.0;
    };

    // The store file: "$APPDATA", else "$XDG_CONFIG_HOME", else "~/.config", then
    // "/Orvane/imagine-preferences.json"; empty when none of them is known.
    static std::string defaultPath();

    explicit PreferenceStore(std::string path = defaultPath());

    // found is false when the element is unset or holds another kind; value is then untouched.
    // False (with the error text) when the store exists but cannot be read.
    bool get(const std::string& definition, const std::string& element, Kind kind, Value& value,
             bool& found);
    // False (with the error text) when the store cannot be read or written; the file is then
    // left as it was.
    bool put(const std::string& definition, const std::string& element, Kind kind,
             const Value& value);

    const std::string& getPath() const { return m_path; }
    const std::string& getErrorText() const { return m_errorText; }

private:
    std::string m_path;
    std::string m_errorText;
};
} // namespace IMAGINE
