#include "GuiComponent.h"

namespace GUI
{
// The batch-command editor does not exist yet: "BATCHEXPORTER" shows as a plain string item.
GuiComponent* createBatchExporterComponent(UTILITIES::Settings*, const UTILITIES::String&,
                                           UTILITIES::Settings::Item*)
{
    return nullptr;
}
} // namespace GUI
