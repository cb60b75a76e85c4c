/*
 * Keeps voice and fax numbers in two separate lists in the order they were appended; the XML
 * writer emits one element per number, voice numbers first.
 */
#pragma once

#include "utilities/String.h"

namespace gmd
{
// Telephone numbers of a contact.
class c_CI_Telephone_Type
{
public:
    void append_voice(const UTILITIES::String& number) { m_voice.push_back(number); }
    const UTILITIES::StringList& get_voice() const { return m_voice; }

    void append_facsimile(const UTILITIES::String& number) { m_facsimile.push_back(number); }
    const UTILITIES::StringList& get_facsimile() const { return m_facsimile; }

private:
    UTILITIES::StringList m_voice;
    UTILITIES::StringList m_facsimile;
};
} // namespace gmd
