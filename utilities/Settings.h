#pragma once

#include "String.h"
#include "Subject.h"
#include "Validator.h"

#include <map>
#include <memory>

namespace UTILITIES
{
// The parameter set of an importer, exporter, image format, pixel modifier or of the program:
// named text items with label, description, order number, flags, an owned validator and
// dependencies (for a value of an item, the items that this value brings into view). Items are
// declared once, in the owner's constructor, with addItem.
class Settings : public Subject
{
public:
    // A value of the controlling item to the names of the items that this value shows.
    using DependencyMap = std::map<String, StringList>;

    struct Item
    {
        Item() = default;
        // Copies clone the validator, so that copies never share one.
        Item(const Item& other);
        Item& operator=(const Item& other);
        Item(Item&&) = default;
        Item& operator=(Item&&) = default;
        ~Item() = default;

        String m_label;
        String m_value;
        String m_description;
        // Null only for an item that getValue created for an unknown name.
        std::unique_ptr<Validator> m_validator;
        // Never shown in the settings dialogs.
        bool m_hidden = false;
        // Shown only as a sub-item, through another item's dependencies.
        bool m_dependent = false;
        // Stored scrambled in the settings file.
        bool m_encrypted = false;
        DependencyMap m_dependencies;
    };

    using ItemMap = std::map<String, Item>;
    // Order number to item name: the display order. An entry may outlive its item (see addItem).
    using OrderMap = std::map<int, String>;

    // The general items that every settings object starts with, numbered 1000 to 1003.
    static const String FILE_FILTER_SETTINGS;     // "fileFilter_Settings"
    static const String FILE_FILTER_LOAD_DATA;    // "fileFilter_LoadData"
    static const String FILE_DIRECTORY_SETTINGS;  // "fileDirectory_Settings"
    static const String FILE_DIRECTORY_LOAD_DATA; // "fileDirectory_LoadData"

    Settings();
    // Copies items (validators cloned) and order; the copy has no observers.
    Settings(const Settings& other);
    // Copies items and order, then notifies this object's observers with empty parameters.
    Settings& operator=(const Settings& other);
    ~Settings() override = default;

    // Empties items and order, general items included; notifies nobody.
    void clear();

    // Declares an item, or redefines an existing one (which keeps its order number and gets the
    // new default as value). The validator is taken over; null means a non-optional string
    // validator. False, with nothing added, when a new item's order number is taken. A default
    // that fails its validator drops the item and still gives true; the order number stays
    // taken.
    bool addItem(const String& name, int orderNumber, const String& label,
                 const String& defaultValue, const String& description, bool hidden, bool dependent,
                 bool encrypted, std::unique_ptr<Validator> validator);
    // Merges the entries of dependencies into the item's, replacing the list of a value given
    // again. True, also when the item is missing (nothing happens then).
    bool setDependencies(const String& name, const DependencyMap& dependencies);
    bool setLabel(const String& name, const String& label);
    bool setDescription(const String& name, const String& description);

    // The item's value. An unknown name gives the empty text and leaves an empty item of that
    // name (no validator, no order number) behind.
    String getValue(const String& name);
    // False when the item is missing or has no validator, or when validate is set and the
    // validator rejects the value (its error text says why); the value stays then.
    // Notifies nobody.
    bool setValue(const String& name, const String& value, bool validate);
    // The item's encrypted flag; an unknown name is created as getValue does.
    bool isEncrypted(const String& name);
    // The item's dependencies; empty when the item is missing.
    DependencyMap getDependencies(const String& name) const;
    // The values of the items that the item's current value shows, joined with "#".
    String getDependentValues(const String& name);
    // Sets every item of target that is not hidden to this object's value of the same name,
    // validated; rejected values leave the target's value. Always true.
    bool copyValuesTo(Settings& target);

    // Merges other's items, the general items excepted, as dependent items of one controlling
    // item: they keep other's order shifted by orderOffset and other's values as defaults, and
    // other's items that are not themselves dependent are shown under controllingValue.
    // An item whose shifted number is taken here is not merged.
    bool addDependentSettings(const Settings& other, const String& controllingName,
                              const String& controllingValue, int orderOffset);

    ItemMap::iterator find(const String& name) { return m_items.find(name); }
    ItemMap::const_iterator find(const String& name) const { return m_items.find(name); }
    ItemMap::iterator begin() { return m_items.begin(); }
    ItemMap::iterator end() { return m_items.end(); }
    ItemMap::const_iterator begin() const { return m_items.begin(); }
    ItemMap::const_iterator end() const { return m_items.end(); }

    // The order map in ascending order number; look each name up with find, it may be missing.
    OrderMap::const_iterator beginOrder() const { return m_order.begin(); }
    OrderMap::const_iterator endOrder() const { return m_order.end(); }
    OrderMap::const_iterator orderBegin() const { return beginOrder(); }
    OrderMap::const_iterator orderEnd() const { return endOrder(); }

    std::size_t getItemCount() const { return m_items.size(); }
    // Items not hidden, dependent ones included.
    std::size_t getVisibleItemCount() const;

private:
    void addGeneralItems();

    ItemMap m_items;
    OrderMap m_order;
};
} // namespace UTILITIES
