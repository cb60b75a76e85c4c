#pragma once

#include "utilities/String.h"

#include <cstddef>
#include <utility>

namespace ORVANE
{
using Record = UTILITIES::StringList;

// One record of the data storage, read out of its compact form: used like a pointer to the
// record, null past the last record. It owns the values, and dereferencing a temporary hands
// them over, so `const Record& record = *storage.getRecord(i);` stays valid.
class StoredRecord
{
public:
    StoredRecord() = default;
    explicit StoredRecord(Record record) : m_record(std::move(record)), m_held(true) {}

    explicit operator bool() const { return m_held; }
    const Record& operator*() const& { return m_record; }
    Record operator*() && { return std::move(m_record); }
    const Record* operator->() const { return m_held ? &m_record : nullptr; }

    friend bool operator==(const StoredRecord& record, std::nullptr_t) { return !record.m_held; }

private:
    Record m_record;
    bool m_held = false;
};
} // namespace ORVANE
