#pragma once

#include "utilities/String.h"

#include <QString>

// The viewer's own conversions between the program's wide text and Qt text: the viewer library
// knows nothing of the main window's helpers.
namespace Viewer
{
// Through UTF-8, so that every character survives.
QString toQString(const UTILITIES::String& text);
UTILITIES::String toWString(const QString& text);
// The display text of an ASCII message identifier in the current language.
QString toTranslatedQString(const char* messageId);
// The same for an identifier held as wide text.
QString toTranslatedQString(const UTILITIES::String& messageId);
} // namespace Viewer
