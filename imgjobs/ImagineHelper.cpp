/*
 * Gives the imaging programs plain functions over the preference store and the image files. The
 * eight preference methods differ only in the Kind they pass and the field of Value they use;
 * readPreference and writePreference do the work with a store opened for that one call. Store and
 * image file operations run in an ErrorScope of their own, and report then copies its text to the
 * caller. The path and interpolation methods at the end use no scope and give no error text.
 */
#include "ImagineHelper.h"

#include "platform/imagine/ErrorScope.h"
#include "platform/imagine/ImageFiles.h"
#include "platform/imagine/PreferenceStore.h"

namespace IMGJOBS
{
namespace
{
const char* const SOURCE = "ImagineHelper";
using Kind = IMAGINE::PreferenceStore::Kind;
using Value = IMAGINE::PreferenceStore::Value;

// Must be called after runInScope and while the scope still exists, since the text is read from
// it. On success the caller's string is emptied, so a string reused over several calls does not
// keep an older error.
void report(const IMAGINE::ErrorScope& scope, std::string* errorText)
{
    if (errorText != nullptr)
        *errorText = scope.hasError() ? scope.getWhat() : std::string();
}

// Reads one preference; value keeps the given default when the element is unset. False when the
// store cannot be read.
bool readPreference(const char* operation, const std::string& definition,
                    const std::string& element, Kind kind, Value& value, std::string* errorText)
{
    IMAGINE::ErrorScope scope(SOURCE, operation);
    const bool done =
        IMAGINE::runInScope(scope,
                            [&]
                            {
                                IMAGINE::PreferenceStore store;
                                // An unset element is no failure: found is not passed on, value
                                // stays as the caller prepared it and the result is true. A caller
                                // therefore cannot tell an unset element from one stored with the
                                // default.
                                bool found = false;
                                if (!store.get(definition, element, kind, value, found))
                                    scope.raise(store.getErrorText(), __LINE__);
                                return true;
                            });
    report(scope, errorText);
    return done;
}

// Mirrors readPreference with put in place of get. Only the field of value that belongs to kind is
// filled by the callers below, so kind and field must be changed together.
bool writePreference(const char* operation, const std::string& definition,
                     const std::string& element, Kind kind, const Value& value,
                     std::string* errorText)
{
    IMAGINE::ErrorScope scope(SOURCE, operation);
    const bool done = IMAGINE::runInScope(scope,
                                          [&]
                                          {
                                              IMAGINE::PreferenceStore store;
                                              if (!store.put(definition, element, kind, value))
                                                  scope.raise(store.getErrorText(), __LINE__);
                                              return true;
                                          });
    report(scope, errorText);
    return done;
}
} // namespace

std::string ImagineHelper::getImagineStringPreference(const std::string& definition,
                                                      const std::string& element,
                                                      std::string* errorText)
{
    // A fresh Value is the default for an unset element. The empty string returned on failure
    // looks the same as an empty preference; only errorText tells them apart.
    Value value;
    if (!readPreference("ImagineHelper::getImagineStringPreference", definition, element,
                        Kind::String, value, errorText))
        return std::string();
    return value.text;
}

std::string ImagineHelper::getImagineEnumPreference(const std::string& definition,
                                                    const std::string& element,
                                                    std::string* errorText)
{
    // Enum values travel as text in the same field as strings; Kind::Enum is what makes the store
    // treat them differently.
    Value value;
    if (!readPreference("ImagineHelper::getImagineEnumPreference", definition, element, Kind::Enum,
                        value, errorText))
        return std::string();
    return value.text;
}

bool ImagineHelper::getImagineBooleanPreference(const std::string& definition,
                                                const std::string& element, std::string* errorText)
{
    Value value;
    // Set before the read, because readPreference leaves it alone for an unset element. Unset thus
    // gives true while a failed read gives false, and a caller that must tell that false from a
    // stored one has to pass errorText.
    value.flag = true;
    if (!readPreference("ImagineHelper::getImagineBooleanPreference", definition, element,
                        Kind::Boolean, value, errorText))
        return false;
    return value.flag;
}

double ImagineHelper::getImagineNumberPreference(const std::string& definition,
                                                 const std::string& element, std::string* errorText)
{
    Value value;
    // A failed read gives 0.0, which is also a possible stored number, so errorText is the only
    // sign of failure here.
    if (!readPreference("ImagineHelper::getImagineNumberPreference", definition, element,
                        Kind::Number, value, errorText))
        return 0.0;
    return value.number;
}

bool ImagineHelper::setImagineStringPreference(const std::string& definition,
                                               const std::string& element, const std::string& value,
                                               std::string* errorText)
{
    Value stored;
    stored.text = value;
    return writePreference("ImagineHelper::setImagineStringPreference", definition, element,
                           Kind::String, stored, errorText);
}

bool ImagineHelper::setImagineEnumPreference(const std::string& definition,
                                             const std::string& element, const std::string& value,
                                             std::string* errorText)
{
    Value stored;
    stored.text = value;
    return writePreference("ImagineHelper::setImagineEnumPreference", definition, element,
                           Kind::Enum, stored, errorText);
}

bool ImagineHelper::setImagineBooleanPreference(const std::string& definition,
                                                const std::string& element, bool value,
                                                std::string* errorText)
{
    Value stored;
    stored.flag = value;
    return writePreference("ImagineHelper::setImagineBooleanPreference", definition, element,
                           Kind::Boolean, stored, errorText);
}

bool ImagineHelper::setImagineNumberPreference(const std::string& definition,
                                               const std::string& element, double value,
                                               std::string* errorText)
{
    Value stored;
    stored.number = value;
    return writePreference("ImagineHelper::setImagineNumberPreference", definition, element,
                           Kind::Number, stored, errorText);
}

bool ImagineHelper::renameExistingImageFile(const UTILITIES::FileName& target,
                                            const UTILITIES::FileName& source,
                                            std::string* errorText)
{
    IMAGINE::ErrorScope scope(SOURCE, "ImagineHelper::renameExistingImageFile");
    // The new name comes first and the existing file second, in renameImageFile as in this method;
    // swapping them would rename in the wrong direction. The scope is passed on so that the reason
    // of a failure ends up where report looks for it.
    const bool done = IMAGINE::runInScope(
        scope, [&]
        { return IMAGINE::renameImageFile(target.getFullPath(), source.getFullPath(), scope); });
    report(scope, errorText);
    return done;
}

bool ImagineHelper::deleteExistingImageFile(const UTILITIES::FileName& image,
                                            std::string* errorText)
{
    IMAGINE::ErrorScope scope(SOURCE, "ImagineHelper::deleteExistingImageFile");
    const bool done = IMAGINE::runInScope(
        scope, [&] { return IMAGINE::deleteImageFile(image.getFullPath(), scope); });
    report(scope, errorText);
    return done;
}

bool ImagineHelper::convertToInternalFileName(UTILITIES::FileName& name)
{
    // Works on a copy of the path and builds a new FileName only after the conversion succeeded,
    // so name is unchanged when its path is empty.
    std::string path = name.getFullPath();
    if (!convertToInternalFileName(path))
        return false;
    name = UTILITIES::FileName(path);
    return true;
}

bool ImagineHelper::convertToInternalFileName(std::string& name)
{
    // An empty name is refused and left empty instead of being converted as if it were a path.
    if (name.empty())
        return false;
    name = IMAGINE::toInternalFileName(name);
    return true;
}

std::string ImagineHelper::findInputNamedBy(const std::string& output,
                                            const std::vector<std::string>& inputs)
{
    // Empty entries stand for no file and are skipped before the comparison. The result is the
    // spelling found in inputs, not that of output: if output is a link to the second input, the
    // second input's text is returned, ready for a message.
    for (const std::string& input : inputs)
        if (!input.empty() && IMAGINE::isSameFile(output, input))
            return input;
    return std::string();
}

const std::vector<std::string>& ImagineHelper::getSupportedInterpolationMethods()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid and callers may hold on to it.
    static const std::vector<std::string> methods = {"Nearest Neighbor", "Bilinear Interpolation",
                                                     "Cubic Convolution"};
    return methods;
}

bool ImagineHelper::isInterpolationMethodSupported(const std::string& method)
{
    // Case and blanks count: "Bilinear Interpolation" is accepted, "bilinear interpolation" and
    // "Bilinear" are not.
    for (const std::string& supported : getSupportedInterpolationMethods())
        if (method == supported)
            return true;
    return false;
}
} // namespace IMGJOBS
