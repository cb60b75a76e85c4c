#pragma once

namespace UTILITIES
{
// An optional value: the value together with a flag that says whether it was ever set, so that an
// unknown field never has to be encoded as a magic value.
template <typename T> class ItemTemplate
{
public:
    ItemTemplate() = default;
    ItemTemplate(const ItemTemplate&) = default;
    ItemTemplate& operator=(const ItemTemplate&) = default;
    virtual ~ItemTemplate() = default;

    const T& setValue(const T& value)
    {
        m_value = value;
        m_isSet = true;
        return m_value;
    }

    bool m_isSet = false;
    T m_value{};
};
} // namespace UTILITIES
