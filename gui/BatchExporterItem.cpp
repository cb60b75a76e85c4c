/*
 * Builds the list item of one command, with the title as the item's own text and the other values
 * as members.
 */
#include "BatchExporterItem.h"

#include "QtTextHelpers.h"

namespace GUI
{
BatchExporterItem::BatchExporterItem(const UTILITIES::String& title,
                                     const UTILITIES::String& command,
                                     const UTILITIES::String& parameters,
                                     const UTILITIES::String& type,
                                     const UTILITIES::String& dirFilter)
    : QStandardItem(toQString(title)), m_command(command), m_parameters(parameters), m_type(type),
      m_dirFilter(dirFilter)
{
}

// Read from the item's text at each call, so a title edited in place needs no second copy.
UTILITIES::String BatchExporterItem::getTitle() const { return toWString(text()); }
} // namespace GUI
