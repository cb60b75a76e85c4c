#include "RecordStore.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace ORVANE
{
using UTILITIES::Char;
using UTILITIES::String;

namespace
{
using Unit = std::make_unsigned_t<Char>;

// Marks a record held in text units rather than bytes, in its entry of the block's record list.
constexpr std::uint32_t WIDE_RECORD = std::uint32_t(1) << 31;
// The rest of the entry is the index of the record's first field in the block's field list.
constexpr std::size_t MAX_BLOCK_FIELDS = WIDE_RECORD - 1;

// Grows a vector by doubling, so that the next pushes cannot throw halfway through a record.
template <typename T> void makeRoom(std::vector<T>& list, std::size_t extra)
{
    if (list.capacity() - list.size() < extra)
        list.reserve(std::max(list.size() + extra, 2 * list.capacity()));
}
} // namespace

struct RecordStore::Block
{
    std::size_t firstRecord = 0;
    std::unique_ptr<char[]> text;
    std::size_t capacity = 0;
    std::uint32_t used = 0;
    // The end of each field in text.
    std::vector<std::uint32_t> fieldEnds;
    // Per record: the index of its first field in fieldEnds, and WIDE_RECORD.
    std::vector<std::uint32_t> records;

    // Gives back what a closed block no longer needs.
    void shrink()
    {
        if (fieldEnds.capacity() - fieldEnds.size() > fieldEnds.capacity() / 8)
            fieldEnds.shrink_to_fit();
        if (records.capacity() - records.size() > records.capacity() / 8)
            records.shrink_to_fit();
        // A block closed early by a large record: keep only its text.
        if (used < capacity - capacity / 4)
        {
            auto fitting = std::make_unique_for_overwrite<char[]>(std::max<std::size_t>(used, 1));
            std::memcpy(fitting.get(), text.get(), used);
            text = std::move(fitting);
            capacity = used;
        }
    }
};

RecordStore::RecordStore(std::size_t blockBytes, std::size_t blockRecords)
    : m_blockBytes(std::clamp<std::size_t>(blockBytes, 1, MAX_RECORD_BYTES)),
      m_blockRecords(std::clamp<std::size_t>(blockRecords, 1, MAX_BLOCK_FIELDS))
{
}

RecordStore::RecordStore(RecordStore&&) noexcept = default;
RecordStore& RecordStore::operator=(RecordStore&&) noexcept = default;
RecordStore::~RecordStore() = default;

void RecordStore::clear()
{
    m_blocks.clear();
    m_blocks.shrink_to_fit();
    m_count = 0;
}

RecordStore::Block& RecordStore::blockFor(std::size_t bytes, std::size_t fields)
{
    if (!m_blocks.empty())
    {
        Block& last = m_blocks.back();
        if (last.capacity - last.used >= bytes && last.records.size() < m_blockRecords &&
            last.fieldEnds.size() + fields <= MAX_BLOCK_FIELDS)
        {
            makeRoom(last.records, 1);
            makeRoom(last.fieldEnds, fields);
            return last;
        }
        last.shrink();
    }
    Block block;
    block.firstRecord = m_count;
    block.capacity = std::max(bytes, m_blockBytes);
    // Pages of the buffer are only taken up as records fill them.
    block.text = std::make_unique_for_overwrite<char[]>(block.capacity);
    // Blocks of one table fill alike: room for as many records as the previous one took.
    if (!m_blocks.empty())
    {
        const Block& previous = m_blocks.back();
        block.records.reserve(std::min(previous.records.size() + 16, m_blockRecords));
        block.fieldEnds.reserve(previous.fieldEnds.size() + 16 * fields);
    }
    makeRoom(block.records, 1);
    makeRoom(block.fieldEnds, fields);
    m_blocks.push_back(std::move(block));
    return m_blocks.back();
}

bool RecordStore::append(const UTILITIES::StringList& fields)
{
    std::size_t characters = 0;
    for (const String& field : fields)
        characters += field.size();
    if (characters > MAX_RECORD_BYTES || fields.size() > MAX_BLOCK_FIELDS)
        return false;

    // Most records fit in bytes: copy them so, checking on the way whether every unit did.
    Block* block = &blockFor(characters, fields.size());
    const std::size_t firstField = block->fieldEnds.size();
    char* const text = block->text.get();
    std::size_t offset = block->used;
    Unit units = 0;
    for (const String& field : fields)
    {
        const Char* in = field.data();
        char* out = text + offset;
        for (std::size_t i = 0; i < field.size(); ++i)
        {
            units |= static_cast<Unit>(in[i]);
            out[i] = static_cast<char>(static_cast<Unit>(in[i]));
        }
        offset += field.size();
        block->fieldEnds.push_back(static_cast<std::uint32_t>(offset));
    }
    bool wide = (units & ~Unit(0xFF)) != 0;
    if (wide)
    {
        // Written over again in whole units, in a new block when this one lacks the room.
        block->fieldEnds.resize(firstField);
        if (characters > MAX_RECORD_BYTES / sizeof(Char))
            return false;
        block = &blockFor(characters * sizeof(Char), fields.size());
        offset = block->used;
        for (const String& field : fields)
        {
            std::memcpy(block->text.get() + offset, field.data(), field.size() * sizeof(Char));
            offset += field.size() * sizeof(Char);
            block->fieldEnds.push_back(static_cast<std::uint32_t>(offset));
        }
    }
    block->records.push_back(static_cast<std::uint32_t>(block->fieldEnds.size() - fields.size()) |
                             (wide ? WIDE_RECORD : 0));
    block->used = static_cast<std::uint32_t>(offset);
    ++m_count;
    return true;
}

const RecordStore::Block& RecordStore::findBlock(std::size_t index) const
{
    const auto next =
        std::upper_bound(m_blocks.begin(), m_blocks.end(), index,
                         [](std::size_t i, const Block& block) { return i < block.firstRecord; });
    return *(next - 1);
}

bool RecordStore::get(std::size_t index, UTILITIES::StringList& fields) const
{
    if (index >= m_count)
        return false;
    const Block& block = findBlock(index);
    const std::size_t local = index - block.firstRecord;
    const bool wide = (block.records[local] & WIDE_RECORD) != 0;
    const std::size_t first = block.records[local] & ~WIDE_RECORD;
    const std::size_t last = local + 1 < block.records.size()
                                 ? block.records[local + 1] & ~WIDE_RECORD
                                 : block.fieldEnds.size();
    fields.resize(last - first);
    std::size_t start = first == 0 ? 0 : block.fieldEnds[first - 1];
    for (std::size_t i = first; i < last; ++i)
    {
        const std::size_t end = block.fieldEnds[i];
        const char* text = block.text.get() + start;
        String& field = fields[i - first];
        if (wide)
        {
            field.resize((end - start) / sizeof(Char));
            std::memcpy(field.data(), text, end - start);
        }
        else
        {
            field.resize(end - start);
            const auto* bytes = reinterpret_cast<const unsigned char*>(text);
            Char* units = field.data();
            for (std::size_t j = 0; j < end - start; ++j)
                units[j] = static_cast<Char>(bytes[j]);
        }
        start = end;
    }
    return true;
}
} // namespace ORVANE
