/*
 * Converts between wide text and QString by way of a narrow std::string, and translates
 * identifiers before converting them.
 */
#include "ViewerText.h"

#include "utilities/StringHelpers.h"
#include "utilities/Translation.h"

namespace Viewer
{
QString toQString(const UTILITIES::String& text)
{
    return QString::fromStdString(UTILITIES::wideToNarrow(text));
}

UTILITIES::String toWString(const QString& text) { return UTILITIES::toString(text.toStdString()); }

QString toTranslatedQString(const char* messageId)
{
    return toQString(UTILITIES::translate(messageId));
}

QString toTranslatedQString(const UTILITIES::String& messageId)
{
    // translate() is given a narrow identifier, so the wide one is narrowed first.
    return toQString(UTILITIES::translate(UTILITIES::wideToNarrow(messageId)));
}
} // namespace Viewer
