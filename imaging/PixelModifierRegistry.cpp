/*
 * Keeps one prototype of each modifier kind under its name and serves names, formats and new
 * modifiers from that table. The table and the format catalogue are function-local statics, built
 * on first use and unchanged afterwards. createPixelModifier looks up the kind named by the
 * input's format and initialises a clone, so the shared prototypes are not configured here.
 */
#include "PixelModifierRegistry.h"

#include "AlphaChannelCreator.h"
#include "DefaultPixelModifier.h"
#include "LookupTable.h"

namespace IMAGING
{
namespace
{
struct ModifierRegistry
{
    // Not owned: the pointers refer to the static objects in buildRegistry, so nothing may delete
    // them.
    std::map<UTILITIES::String, PixelModifier*> prototypes;
    UTILITIES::StringList names;
};

// The registry-filling function: one prototype per modifier kind.
ModifierRegistry buildRegistry()
{
    static DefaultPixelModifier defaultModifier;
    static LookupTable lookupTable;
    static AlphaChannelCreator alphaChannelCreator;

    ModifierRegistry registry;
    for (PixelModifier* prototype :
         {static_cast<PixelModifier*>(&defaultModifier), static_cast<PixelModifier*>(&lookupTable),
          static_cast<PixelModifier*>(&alphaChannelCreator)})
        registry.prototypes[prototype->getName()] = prototype;
    // Walking the map instead of the list above gives the names in key order and without
    // duplicates.
    for (const auto& entry : registry.prototypes)
        registry.names.push_back(entry.first);
    return registry;
}

const ModifierRegistry& registry()
{
    static const ModifierRegistry instance = buildRegistry();
    return instance;
}
} // namespace

const UTILITIES::StringList& getPixelModifierNames() { return registry().names; }

void getModifierFormats(const UTILITIES::String& modifierName, PixelModifier::FormatList& formats)
{
    const auto& prototypes = registry().prototypes;
    auto it = prototypes.find(modifierName);
    if (it != prototypes.end() && it->second != nullptr)
        it->second->getFormats(formats);
}

const PixelModifierFormatMap& getPixelModifierFormats()
{
    static const PixelModifierFormatMap catalogue = []
    {
        PixelModifierFormatMap formats;
        for (const UTILITIES::String& name : getPixelModifierNames())
        {
            PixelModifier::FormatList list;
            getModifierFormats(name, list);
            // When two kinds offer a format of the same name, the kind whose modifier name sorts
            // later wins.
            for (const PixelModifierFormat& format : list)
                formats.insert_or_assign(format.getFormatName(), format);
        }
        return formats;
    }();
    return catalogue;
}

std::shared_ptr<PixelModifier> createPixelModifier(const PixelModifierInput& input)
{
    const auto& prototypes = registry().prototypes;
    auto it = prototypes.find(input.m_format.getModifierName());
    if (it == prototypes.end() || it->second == nullptr)
        return {};
    // The shared pointer takes the clone at once, so it is freed when init fails.
    std::shared_ptr<PixelModifier> modifier(it->second->clone());
    if (!modifier->init(input))
        return {};
    return modifier;
}
} // namespace IMAGING
