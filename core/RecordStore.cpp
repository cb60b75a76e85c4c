#include "RecordStore.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sys/mman.h>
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

// Buffers of this size are asked for as one huge page of the kernel: a table of millions of
// records otherwise spends much of its import in the faults of its first touches.
constexpr std::size_t HUGE_PAGE = std::size_t(2) << 20;

struct FreeText
{
    void operator()(char* text) const { std::free(text); }
};
using Text = std::unique_ptr<char[], FreeText>;

// An uninitialised buffer; its pages are only taken up as records fill them.
Text allocateText(std::size_t bytes)
{
    bytes = std::max<std::size_t>(bytes, 1);
    void* memory = bytes % HUGE_PAGE == 0 ? std::aligned_alloc(HUGE_PAGE, bytes) : nullptr;
    if (memory)
        // Only advice: without transparent huge pages the buffer takes small pages.
        ::madvise(memory, bytes, MADV_HUGEPAGE);
    else
        memory = std::malloc(bytes);
    if (!memory)
        throw std::bad_alloc();
    return Text(static_cast<char*>(memory));
}

// Grows a vector by doubling, so that the next push cannot throw halfway through a record.
template <typename T> void makeRoom(std::vector<T>& list, std::size_t extra)
{
    if (list.capacity() - list.size() < extra)
        list.reserve(std::max(list.size() + extra, 2 * list.capacity()));
}

constexpr std::size_t END_BYTES = sizeof(std::uint32_t);
} // namespace

// One buffer holds the text of the block's records from its front and the end of each field, a
// 32-bit offset into the text, from its back (the first field's end in the last four bytes), so
// that both fill the same pages.
struct RecordStore::Block
{
    std::size_t firstRecord = 0;
    Text buffer;
    std::size_t capacity = 0;
    std::size_t used = 0;
    std::size_t fieldCount = 0;
    // Per record: the index of its first field, and WIDE_RECORD.
    std::vector<std::uint32_t> records;

    std::size_t room() const { return capacity - used - fieldCount * END_BYTES; }
    char* endSlot(std::size_t field) const
    {
        return buffer.get() + capacity - (field + 1) * END_BYTES;
    }
    void setEnd(std::size_t field, std::size_t end)
    {
        const auto value = static_cast<std::uint32_t>(end);
        std::memcpy(endSlot(field), &value, END_BYTES);
    }
    std::size_t end(std::size_t field) const
    {
        std::uint32_t value = 0;
        std::memcpy(&value, endSlot(field), END_BYTES);
        return value;
    }

    // Gives back what a closed block no longer needs.
    void shrink()
    {
        if (records.capacity() - records.size() > records.capacity() / 8)
            records.shrink_to_fit();
        // A block closed early by a large record.
        if (room() > capacity / 4)
        {
            const std::size_t ends = fieldCount * END_BYTES;
            const std::size_t fitting = used + ends;
            Text smaller = allocateText(fitting);
            std::memcpy(smaller.get(), buffer.get(), used);
            std::memcpy(smaller.get() + fitting - ends, buffer.get() + capacity - ends, ends);
            buffer = std::move(smaller);
            capacity = std::max<std::size_t>(fitting, 1);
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
    const std::size_t needed = bytes + fields * END_BYTES;
    if (!m_blocks.empty())
    {
        Block& last = m_blocks.back();
        if (last.room() >= needed && last.used + bytes <= MAX_RECORD_BYTES &&
            last.records.size() < m_blockRecords && last.fieldCount + fields <= MAX_BLOCK_FIELDS)
        {
            makeRoom(last.records, 1);
            return last;
        }
        last.shrink();
    }
    Block block;
    block.firstRecord = m_count;
    block.capacity = std::max(needed, m_blockBytes);
    block.buffer = allocateText(block.capacity);
    // Blocks of one table fill alike: room for as many records as the previous one took.
    if (!m_blocks.empty())
        block.records.reserve(std::min(m_blocks.back().records.size() + 16, m_blockRecords));
    makeRoom(block.records, 1);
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
    char* const text = block->buffer.get();
    std::size_t offset = block->used;
    std::size_t field = block->fieldCount;
    Unit units = 0;
    for (const String& value : fields)
    {
        const Char* in = value.data();
        char* out = text + offset;
        for (std::size_t i = 0; i < value.size(); ++i)
        {
            units |= static_cast<Unit>(in[i]);
            out[i] = static_cast<char>(static_cast<Unit>(in[i]));
        }
        offset += value.size();
        block->setEnd(field++, offset);
    }
    const bool wide = (units & ~Unit(0xFF)) != 0;
    if (wide)
    {
        // Written over again in whole units, in a new block when this one lacks the room.
        if (characters > MAX_RECORD_BYTES / sizeof(Char))
            return false;
        block = &blockFor(characters * sizeof(Char), fields.size());
        offset = block->used;
        field = block->fieldCount;
        for (const String& value : fields)
        {
            std::memcpy(block->buffer.get() + offset, value.data(), value.size() * sizeof(Char));
            offset += value.size() * sizeof(Char);
            block->setEnd(field++, offset);
        }
    }
    block->records.push_back(static_cast<std::uint32_t>(block->fieldCount) |
                             (wide ? WIDE_RECORD : 0));
    block->fieldCount = field;
    block->used = offset;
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
                                 : block.fieldCount;
    fields.resize(last - first);
    std::size_t start = first == 0 ? 0 : block.end(first - 1);
    for (std::size_t i = first; i < last; ++i)
    {
        const std::size_t end = block.end(i);
        const char* text = block.buffer.get() + start;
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
