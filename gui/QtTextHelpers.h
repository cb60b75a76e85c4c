#pragma once

#include "utilities/String.h"

#include <QString>

// Conversions between the program's wide text and Qt text for the windows.
namespace GUI
{
// The translated display text of an ASCII message identifier.
QString toTranslatedQString(const char* messageId);
QString toQString(const UTILITIES::String& text);
UTILITIES::String toWString(const QString& text);
} // namespace GUI
