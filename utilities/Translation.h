#pragma once

#include "String.h"

#include <string>

// Renders message identifiers through the message catalogues of the current language.
namespace UTILITIES
{
String translate(const char* messageId);
String translate(const std::string& messageId);
String translate(const char* messageId, const std::string& domain);
} // namespace UTILITIES
