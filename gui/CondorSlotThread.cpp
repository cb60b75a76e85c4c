/*
 * Queries the slots through the worker's own cluster object and cuts each record into the fields
 * of one table row.
 */
#include "CondorSlotThread.h"

#include "utilities/StringHelpers.h"

namespace GUI
{
// Commas separate the six values, and a semicolon printed after them closes each slot.
const UTILITIES::String CondorSlotThread::SLOT_ARGUMENTS =
    UTXT("-format \"%s,\" Name -format \"%s,\" Activity -format \"%d,\" Disk/1024 ")
        UTXT("-format \"%d,\" Memory -format \"%s,\" Arch -format \"%s\" OpSys ")
            UTXT("-format \";\" Name");

void CondorSlotThread::run()
{
    bool succeeded = true;
    m_rows.clear();
    const UTILITIES::StringList records = m_cluster.queryStatus(SLOT_ARGUMENTS);
    if (!m_cluster.getErrorMessage().empty())
        succeeded = false;
    for (const UTILITIES::String& record : records)
    {
        if (isStopped())
        {
            succeeded = false;
            break;
        }
        UTILITIES::StringList fields;
        UTILITIES::split(record, fields, UTXT(","));
        // A record with more or fewer than six fields is skipped, so each row fills every table
        // column.
        if (fields.size() == 6)
            m_rows.push_back(fields);
    }
    m_succeeded = succeeded && !isStopped();
}
} // namespace GUI
