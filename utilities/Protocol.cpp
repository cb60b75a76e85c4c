/*
 * Gives the base protocol its empty writers; the Format overload alone does work, rendering the
 * text and passing it to the virtual levelled writer, where overrides receive it.
 */
#include "Protocol.h"

#include "FileSystem.h"

namespace UTILITIES
{
void Protocol::open(const String&) {}

void Protocol::writeLine(const std::string&) {}

void Protocol::writeLine(const std::wstring&) {}

void Protocol::writeLine(const Format& format, unsigned int level)
{
    writeLine(format.str(std::locale()), level);
}

void Protocol::writeLine(const std::string&, unsigned int) {}

void Protocol::writeLine(const std::wstring&, unsigned int) {}

String getTimeStamp() { return formatCurrentTime(UTXT("%d.%m.%Y - %H:%M:%S")); }
} // namespace UTILITIES
