#pragma once

#include "utilities/String.h"

#include <QString>

// Conversions between the program's wide text and Qt text for the windows. Narrow text is UTF-8,
// so every character survives both ways.
namespace GUI
{
// The translated display text of an ASCII message identifier.
QString toTranslatedQString(const char* messageId);
// The same for an identifier held as program text (narrowed to UTF-8 for the lookup).
QString toTranslatedQString(const UTILITIES::String& messageId);
QString toQString(const UTILITIES::String& text);
UTILITIES::String toWString(const QString& text);
} // namespace GUI
