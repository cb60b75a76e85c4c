#pragma once

#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace IMGJOBS
{
class GMSCreator;

// Creates a new model object; the caller owns it.
using GMSModelFactory = GMSCreator* (*)();

// A registered geometric model: the prototype that writes its usage lines (not owned) and the
// factory of the objects that run.
struct GMSModelEntry
{
    GMSCreator* prototype = nullptr;
    GMSModelFactory factory = nullptr;
};

using GMSModelRegistry = std::map<std::string, GMSModelEntry>;

// Adds the entry when the name is new and both pointers are set; otherwise nothing happens: the
// first registration of a name wins.
void registerGMSModel(const std::string& name, GMSCreator* prototype, GMSModelFactory factory);
// Removes the entry of a prototype that is being destroyed.
void unregisterGMSModel(const GMSCreator* prototype);
GMSModelRegistry& getGMSModelRegistry();
// Null when the name is not registered.
const GMSModelEntry* findGMSModel(const std::string& name);
// A new model object of that name, owned by the caller; null when the name is not registered.
GMSCreator* createGMSModel(const std::string& name);
// The usage lines of the model; nothing for an unknown name.
void getGMSModelUsage(const std::string& name, std::ostream& out);
// The registered names in byte order.
std::vector<std::string> getGMSModelNames();
// Creates the prototypes of the polynomial, RPC and SAR models once per process.
void registerGMSModels();
} // namespace IMGJOBS
