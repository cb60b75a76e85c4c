#include "Translation.h"

#include "StringHelpers.h"

namespace UTILITIES
{
// Until the message catalogues are loaded, every identifier renders as itself.
String translate(const char* messageId) { return narrowToWide(messageId ? messageId : ""); }
String translate(const std::string& messageId) { return narrowToWide(messageId); }
String translate(const char* messageId, const std::string&) { return translate(messageId); }
} // namespace UTILITIES
