/*
 * Keeps one process-wide table from model name to prototype and factory. Creation and usage text
 * both go through findGMSModel, so an unknown name ends as a null pointer or as no output. Entries
 * hold bare pointers, so a prototype must stay alive until unregisterGMSModel has taken it out.
 */
#include "imgjobs/GMSModelRegistry.h"

#include "imgjobs/GMSCreator.h"
#include "imgjobs/PolynomialGMSModel.h"
#include "imgjobs/RPCGMSModel.h"
#include "imgjobs/SARGMSModel.h"

namespace IMGJOBS
{
void registerGMSModel(const std::string& name, GMSCreator* prototype, GMSModelFactory factory)
{
    if (prototype == nullptr || factory == nullptr)
        return;
    getGMSModelRegistry().emplace(name, GMSModelEntry{prototype, factory});
}

void unregisterGMSModel(const GMSCreator* prototype)
{
    auto& registry = getGMSModelRegistry();
    // The scan covers the whole map because one prototype may stand under several names. erase
    // returns the following element, so the iterator is not advanced a second time after a
    // removal.
    for (auto it = registry.begin(); it != registry.end();)
        it = it->second.prototype == prototype ? registry.erase(it) : std::next(it);
}

GMSModelRegistry& getGMSModelRegistry()
{
    static GMSModelRegistry registry;
    return registry;
}

const GMSModelEntry* findGMSModel(const std::string& name)
{
    const auto& registry = getGMSModelRegistry();
    const auto found = registry.find(name);
    return found == registry.end() ? nullptr : &found->second;
}

GMSCreator* createGMSModel(const std::string& name)
{
    const GMSModelEntry* entry = findGMSModel(name);
    return entry && entry->factory ? entry->factory() : nullptr;
}

void getGMSModelUsage(const std::string& name, std::ostream& out)
{
    if (const GMSModelEntry* entry = findGMSModel(name))
        entry->prototype->writeUsage(out);
}

std::vector<std::string> getGMSModelNames()
{
    std::vector<std::string> names;
    for (const auto& entry : getGMSModelRegistry())
        names.push_back(entry.first);
    return names;
}

void registerGMSModels()
{
    static RPCGMSModel rpc;
    static PolynomialGMSModel polynomial;
    static SARGMSModel sar;
}
} // namespace IMGJOBS
