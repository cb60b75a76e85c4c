#pragma once

#include "utilities/String.h"

#include <map>

namespace ORVANE
{
// Type key to prototype and creation function for one kind of element (importers or exporters).
// Filled by the element constructors at start-up; it does not own the prototypes.
template <typename T> class ElementRegistry
{
public:
    using CreateFunction = T* (*)();

    struct Entry
    {
        T* m_prototype = nullptr;
        CreateFunction m_create = nullptr;
    };

    // Only the first object registered under a key stays: the prototype.
    void add(const UTILITIES::String& typeKey, T* prototype, CreateFunction create)
    {
        if (!prototype || !create || m_entries.count(typeKey))
            return;
        m_entries[typeKey] = Entry{prototype, create};
    }

    // A new instance owned by the caller, or null for an unknown key.
    T* create(const UTILITIES::String& typeKey) const
    {
        const auto found = m_entries.find(typeKey);
        return found == m_entries.end() || !found->second.m_create ? nullptr
                                                                    : found->second.m_create();
    }

    T* getPrototype(const UTILITIES::String& typeKey) const
    {
        const auto found = m_entries.find(typeKey);
        return found == m_entries.end() ? nullptr : found->second.m_prototype;
    }

    UTILITIES::StringList getTypeKeys() const
    {
        UTILITIES::StringList keys;
        for (const auto& [key, entry] : m_entries)
            keys.push_back(key);
        return keys;
    }

    // Forgets a prototype that is being destroyed, so the registry never points to a dead object.
    void remove(const T* prototype)
    {
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
            if (it->second.m_prototype == prototype)
            {
                m_entries.erase(it);
                return;
            }
    }

private:
    std::map<UTILITIES::String, Entry> m_entries;
};
} // namespace ORVANE
