/*
 * Bridges the program's wide strings and QString; both translating overloads end in
 * UTILITIES::translate, the wide one after narrowing its identifier, and convert the result with
 * toQString.
 */
#include "QtTextHelpers.h"

#include "utilities/StringHelpers.h"
#include "utilities/Translation.h"

namespace GUI
{
QString toTranslatedQString(const char* messageId)
{
    return toQString(UTILITIES::translate(messageId));
}

QString toTranslatedQString(const UTILITIES::String& messageId)
{
    return toQString(UTILITIES::translate(UTILITIES::wideToNarrow(messageId)));
}

QString toQString(const UTILITIES::String& text) { return QString::fromStdWString(text); }

UTILITIES::String toWString(const QString& text) { return text.toStdWString(); }
} // namespace GUI
