#pragma once

#include "utilities/String.h"

#include <json/value.h>

namespace APOLLO_LIB
{
// A condition that narrows a catalogue query, sent as a JSON object with its "type".
class Restriction
{
public:
    Restriction(const Restriction&) = delete;
    Restriction& operator=(const Restriction&) = delete;
    virtual ~Restriction() = default;

    virtual void toJson(Json::Value& value) const;

    const UTILITIES::String& getTypeName() const { return m_typeName; }

protected:
    explicit Restriction(const UTILITIES::String& typeName) : m_typeName(typeName) {}

private:
    UTILITIES::String m_typeName;
};
} // namespace APOLLO_LIB
