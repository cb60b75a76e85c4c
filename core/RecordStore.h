#pragma once

#include "utilities/String.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace ORVANE
{
// Keeps the records of the data storage compactly: the text of a block of records lies in one
// buffer, one field after the other, with the end of each field as an offset. A record whose
// characters all fit in one byte (ASCII and Latin-1, German umlauts included) keeps one byte per
// character; any other record keeps the program's own text units, so every text comes back
// exactly as it was stored.
class RecordStore
{
public:
    // A block is closed when its buffer (text and field ends) or its count of records is full.
    // Every field takes room in the buffer, so only records without fields meet the count.
    static constexpr std::size_t DEFAULT_BLOCK_BYTES = std::size_t(2) << 20;
    static constexpr std::size_t DEFAULT_BLOCK_RECORDS = std::size_t(1) << 20;
    // The most bytes the text of one record may take: offsets are 32-bit.
    static constexpr std::size_t MAX_RECORD_BYTES = UINT32_MAX;

    explicit RecordStore(std::size_t blockBytes = DEFAULT_BLOCK_BYTES,
                         std::size_t blockRecords = DEFAULT_BLOCK_RECORDS);
    RecordStore(const RecordStore&) = delete;
    RecordStore& operator=(const RecordStore&) = delete;
    RecordStore(RecordStore&&) noexcept;
    RecordStore& operator=(RecordStore&&) noexcept;
    ~RecordStore();

    void clear();
    // Appends the fields' text as the next record. False, with the store unchanged, when the
    // record is too large to be addressed (more than MAX_RECORD_BYTES of text).
    bool append(const UTILITIES::StringList& fields);
    std::size_t size() const { return m_count; }
    bool empty() const { return m_count == 0; }
    // Fills fields with the record at index, reusing the list's texts and their storage. False,
    // with fields unchanged, when the index is past the last record.
    bool get(std::size_t index, UTILITIES::StringList& fields) const;

private:
    struct Block;

    // The last block when it has room for a record of this size, else a new one; either way with
    // room in its lists for the record's entries.
    Block& blockFor(std::size_t bytes, std::size_t fields);
    const Block& findBlock(std::size_t index) const;

    std::vector<Block> m_blocks;
    std::size_t m_count = 0;
    std::size_t m_blockBytes;
    std::size_t m_blockRecords;
};
} // namespace ORVANE
