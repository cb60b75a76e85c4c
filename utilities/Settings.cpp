/*
 * Holds named text items in one map and their display order in a second map from number to name.
 * addItem is the step that writes both maps, so the other methods look an item up by name and
 * change or read its fields, and the order map serves for walking items in sequence. Values are
 * checked by the validator that each declared item owns. addDependentSettings builds on addItem
 * and setDependencies to fold another object's items into this one, and getDependentValues later
 * reads such a group back through the controlling item's current value.
 */
#include "Settings.h"

#include "StringHelpers.h"

#ifndef NDEBUG
#include <iostream>
#endif

namespace UTILITIES
{
// These texts are the map keys of the general items. A further general item needs its name in
// isGeneralItem too, or addDependentSettings would try to merge it as an ordinary one.
const String Settings::FILE_FILTER_SETTINGS = UTXT("fileFilter_Settings");
const String Settings::FILE_FILTER_LOAD_DATA = UTXT("fileFilter_LoadData");
const String Settings::FILE_DIRECTORY_SETTINGS = UTXT("fileDirectory_Settings");
const String Settings::FILE_DIRECTORY_LOAD_DATA = UTXT("fileDirectory_LoadData");

namespace
{
bool isGeneralItem(const String& name)
{
    return name == Settings::FILE_FILTER_SETTINGS || name == Settings::FILE_FILTER_LOAD_DATA ||
           name == Settings::FILE_DIRECTORY_SETTINGS || name == Settings::FILE_DIRECTORY_LOAD_DATA;
}

// A default that fails its own validator is a mistake in the declaring constructor. Callers rely
// on addItem's true result, so debug builds say it where the developer sees it.
void reportDroppedItem([[maybe_unused]] const String& name,
                       [[maybe_unused]] const String& defaultValue, [[maybe_unused]] bool encrypted,
                       [[maybe_unused]] const Validator& validator)
{
#ifndef NDEBUG
    // The default of a secret and the reason (which quotes it) stay out of the console.
    std::cerr << "Settings: item '" << wideToNarrow(name) << "' dropped: its default value '"
              << (encrypted ? std::string("********") : wideToNarrow(defaultValue))
              << "' fails its validator";
    if (!encrypted)
        std::cerr << ": " << wideToNarrow(validator.getErrorMessage());
    std::cerr << std::endl;
#endif
}
} // namespace

// Written by hand because a unique_ptr cannot be copied. A field added to Item must be added here
// and in the assignment below, or copies silently lose it.
Settings::Item::Item(const Item& other)
    : m_label(other.m_label), m_value(other.m_value), m_description(other.m_description),
      m_validator(other.m_validator ? other.m_validator->clone() : nullptr),
      m_hidden(other.m_hidden), m_dependent(other.m_dependent), m_encrypted(other.m_encrypted),
      m_dependencies(other.m_dependencies)
{
}

Settings::Item& Settings::Item::operator=(const Item& other)
{
    if (this != &other)
    {
        m_label = other.m_label;
        m_value = other.m_value;
        m_description = other.m_description;
        m_validator = other.m_validator ? other.m_validator->clone() : nullptr;
        m_hidden = other.m_hidden;
        m_dependent = other.m_dependent;
        m_encrypted = other.m_encrypted;
        m_dependencies = other.m_dependencies;
    }
    return *this;
}

// The general items go in first, so their order numbers are already taken when an owner's
// constructor declares its own.
Settings::Settings() { addGeneralItems(); }

// Does not run the default constructor: the maps start empty and the assignment fills them, so the
// copy has general items only if other still has them.
Settings::Settings(const Settings& other) : Subject() { *this = other; }

Settings& Settings::operator=(const Settings& other)
{
    if (this != &other)
    {
        m_items = other.m_items;
        m_order = other.m_order;
    }
    // Runs after both maps are replaced, so that observers never see new items with the old order.
    // Self-assignment copies nothing but still notifies.
    notify(UpdateParameters());
    return *this;
}

void Settings::addGeneralItems()
{
    const String filterDescription =
        UTXT("Filter zur Auswahl der Dateien.  <Name> (Filter);; <Name> (Filter) ...");
    const String directoryDescription = UTXT("Standardverzeichnis wenn Dialog geoeffnet wird.");
    // A factory rather than one shared object, because each addItem call takes ownership of the
    // validator it is given.
    const auto stringValidator = [] { return createValidator(Validator::STRING_TYPE, false, {}); };
    addItem(FILE_FILTER_SETTINGS, 1000, UTXT("Filter für Settings"), UTXT("All files (*.*)"),
            UTXT("Filter zur Auswahl der Dateien im Settings Dialog. <Name> (Filter);; <Name> ")
                UTXT("(Filter) ... "),
            true, false, false, stringValidator());
    addItem(FILE_FILTER_LOAD_DATA, 1001, UTXT("Filter für Dateiauswahl"), UTXT("All files (*.*)"),
            filterDescription, true, false, false, stringValidator());
    addItem(FILE_DIRECTORY_SETTINGS, 1002, UTXT("Verzeichnis für Settings"), UTXT("c:\\"),
            directoryDescription, true, false, false, stringValidator());
    addItem(FILE_DIRECTORY_LOAD_DATA, 1003, UTXT("Verzeichnis für Dateiauswahl"), UTXT("c:\\"),
            directoryDescription, true, false, false, stringValidator());
}

void Settings::clear()
{
    m_items.clear();
    m_order.clear();
}

// Finds or creates the entry, overwrites its fields, then lets the new validator judge the
// default. Existing dependencies survive a redefinition, since nothing here touches them.
bool Settings::addItem(const String& name, int orderNumber, const String& label,
                       const String& defaultValue, const String& description, bool hidden,
                       bool dependent, bool encrypted, std::unique_ptr<Validator> validator)
{
    auto it = m_items.find(name);
    if (it == m_items.end())
    {
        // Checked only for a new name; a redefinition ignores orderNumber altogether. With number
        // 5 held by "a", declaring a new "b" at 5 returns false before either map changes.
        if (m_order.count(orderNumber) != 0)
            return false;
        m_order[orderNumber] = name;
        it = m_items.emplace(name, Item()).first;
    }
    Item& item = it->second;
    item.m_label = label;
    item.m_description = description;
    item.m_hidden = hidden;
    item.m_dependent = dependent;
    item.m_encrypted = encrypted;
    item.m_validator =
        validator ? std::move(validator) : createValidator(Validator::STRING_TYPE, false, {});
    // The validator must already be in place here, because the default is tested against the new
    // rule and not against the one a redefined item had before.
    if (item.m_validator->validate(defaultValue))
    {
        item.m_value = defaultValue;
        return true;
    }
    // Must come before the erase: the validator passed by reference belongs to the item and is
    // destroyed with it.
    reportDroppedItem(name, defaultValue, encrypted, *item.m_validator);
    m_items.erase(it);
    return true;
}

bool Settings::setDependencies(const String& name, const DependencyMap& dependencies)
{
    const auto it = m_items.find(name);
    if (it == m_items.end())
        return true;
    for (const auto& [value, names] : dependencies)
        it->second.m_dependencies[value] = names;
    return true;
}

bool Settings::setLabel(const String& name, const String& label)
{
    const auto it = m_items.find(name);
    if (it == m_items.end())
        return false;
    it->second.m_label = label;
    return true;
}

bool Settings::setDescription(const String& name, const String& description)
{
    const auto it = m_items.find(name);
    if (it == m_items.end())
        return false;
    it->second.m_description = description;
    return true;
}

// The subscript operator inserts a missing name, which is why this method and its callers are not
// const.
String Settings::getValue(const String& name) { return m_items[name].m_value; }

bool Settings::setValue(const String& name, const String& value, bool validate)
{
    const auto it = m_items.find(name);
    // An item without a validator is refused even when validate is false, so an entry that
    // getValue left behind cannot be filled this way.
    if (it == m_items.end() || !it->second.m_validator)
        return false;
    if (validate && !it->second.m_validator->validate(value))
        return false;
    it->second.m_value = value;
    return true;
}

bool Settings::isEncrypted(const String& name) { return m_items[name].m_encrypted; }

Settings::DependencyMap Settings::getDependencies(const String& name) const
{
    const auto it = m_items.find(name);
    return it == m_items.end() ? DependencyMap() : it->second.m_dependencies;
}

String Settings::getDependentValues(const String& name)
{
    const auto it = m_items.find(name);
    if (it == m_items.end())
        return String();
    // The current value must equal a dependency key exactly. With value "b", dependencies {"b":
    // [x, y]}, x = "1" and y = "2", the result is "1#2"; a value without an entry gives the empty
    // text.
    const auto entry = it->second.m_dependencies.find(it->second.m_value);
    if (entry == it->second.m_dependencies.end())
        return String();
    // Copied: getValue may insert into the item map.
    const StringList names = entry->second;
    String joined;
    for (std::size_t i = 0; i < names.size(); ++i)
    {
        if (i != 0)
            joined += UTXT("#");
        joined += getValue(names[i]);
    }
    return joined;
}

bool Settings::copyValuesTo(Settings& target)
{
    // Walks target's items, not this object's. A name unknown here reads as empty text, which
    // target's validator then accepts or rejects, and getValue leaves an empty item for it in this
    // object.
    for (auto& [name, item] : target.m_items)
        if (!item.m_hidden)
            target.setValue(name, getValue(name), true);
    return true;
}

bool Settings::addDependentSettings(const Settings& other, const String& controllingName,
                                    const String& controllingValue, int orderOffset)
{
    StringList shown;
    // Walking the order map instead of the item map puts the names in shown into other's display
    // order.
    for (const auto& [orderNumber, name] : other.m_order)
    {
        const auto it = other.m_items.find(name);
        if (it == other.m_items.end())
            continue;
        const Item& item = it->second;
        if (!isGeneralItem(name))
        {
            if (!item.m_dependent)
                shown.push_back(name);
            // Passing true for dependent keeps the item off the top level here. The validator is
            // cloned because addItem takes ownership while other keeps its own. With an offset of
            // 100, other's item 3 is declared at 103.
            if (item.m_validator)
                addItem(name, orderNumber + orderOffset, item.m_label, item.m_value,
                        item.m_description, item.m_hidden, true, item.m_encrypted,
                        item.m_validator->clone());
        }
        // Carries nested dependencies over, so that a merged item can itself control further
        // items. If the item was not merged and is unknown here, setDependencies does nothing.
        if (!item.m_dependencies.empty())
            setDependencies(name, item.m_dependencies);
    }
    // Leaves an existing list under controllingValue alone instead of replacing it with an empty
    // one.
    if (shown.empty())
        return true;
    return setDependencies(controllingName, {{controllingValue, shown}});
}

// Counts over the item map, so entries without an order number are included as well.
std::size_t Settings::getVisibleItemCount() const
{
    std::size_t count = 0;
    for (const auto& [name, item] : m_items)
        if (!item.m_hidden)
            ++count;
    return count;
}
} // namespace UTILITIES
