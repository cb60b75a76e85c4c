#pragma once

#include "PixelModifier.h"
#include "PixelModifierFormat.h"
#include "PixelModifierInput.h"

#include <map>
#include <memory>

namespace IMAGING
{
using PixelModifierFormatMap = std::map<UTILITIES::String, PixelModifierFormat>;

// The registered modifier names in name order.
const UTILITIES::StringList& getPixelModifierNames();
// Appends the formats of the named kind; nothing for an unknown name.
void getModifierFormats(const UTILITIES::String& modifierName, PixelModifier::FormatList& formats);
// Every registered format by format name, built on first use.
const PixelModifierFormatMap& getPixelModifierFormats();
// An initialised modifier of the input format's kind; empty when the kind is not registered or
// its configuration fails.
std::shared_ptr<PixelModifier> createPixelModifier(const PixelModifierInput& input);
} // namespace IMAGING
