#include "QtTextHelpers.h"

#include "utilities/Translation.h"

namespace GUI
{
QString toTranslatedQString(const char* messageId)
{
    return toQString(UTILITIES::translate(messageId));
}

QString toQString(const UTILITIES::String& text) { return QString::fromStdWString(text); }

UTILITIES::String toWString(const QString& text) { return text.toStdWString(); }
} // namespace GUI
