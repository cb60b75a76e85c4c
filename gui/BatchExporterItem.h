#pragma once

#include "utilities/String.h"

#include <QStandardItem>

namespace GUI
{
// One batch command of the batch-command editor; the item's text is the command's title, which
// the user edits in place.
class BatchExporterItem : public QStandardItem
{
public:
    BatchExporterItem(const UTILITIES::String& title, const UTILITIES::String& command,
                      const UTILITIES::String& parameters, const UTILITIES::String& type,
                      const UTILITIES::String& dirFilter);

    UTILITIES::String getTitle() const;
    const UTILITIES::String& getCommand() const { return m_command; }
    const UTILITIES::String& getParameters() const { return m_parameters; }
    const UTILITIES::String& getType() const { return m_type; }
    const UTILITIES::String& getDirFilter() const { return m_dirFilter; }
    void setCommand(const UTILITIES::String& command) { m_command = command; }
    void setParameters(const UTILITIES::String& parameters) { m_parameters = parameters; }
    void setType(const UTILITIES::String& type) { m_type = type; }
    void setDirFilter(const UTILITIES::String& dirFilter) { m_dirFilter = dirFilter; }

private:
    UTILITIES::String m_command;
    // The Python script that collects the command lines.
    UTILITIES::String m_parameters;
    UTILITIES::String m_type;
    UTILITIES::String m_dirFilter;
};
} // namespace GUI
