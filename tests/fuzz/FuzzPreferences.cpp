// The preference store of the imaging programs: reading every kind, and an update over it.
#include "FuzzInput.h"
#include "platform/imagine/PreferenceStore.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    IMAGINE::PreferenceStore store(FUZZ::writeInput("prefs.json", data, size));
    using Kind = IMAGINE::PreferenceStore::Kind;
    IMAGINE::PreferenceStore::Value value;
    bool found = false;
    for (Kind kind : {Kind::String, Kind::Boolean, Kind::Number, Kind::Enum})
        for (const char* definition : {"eimg", "filepref"})
            store.get(definition, "a", kind, value, found);
    value.text = "x";
    store.put("eimg", "a", Kind::String, value);
    return 0;
}
