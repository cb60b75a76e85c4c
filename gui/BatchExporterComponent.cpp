/*
 * Puts a BatchExporterDlg into a settings row; the factory function decides by item name and
 * answers null for items that are not its own.
 */
#include "BatchExporterComponent.h"

#include "BatchExporterDlg.h"
#include "exporters/ExporterBatch.h"

namespace GUI
{
BatchExporterComponent::BatchExporterComponent(UTILITIES::Settings* settings,
                                               const UTILITIES::String& itemName,
                                               UTILITIES::Settings::Item* item)
    : GuiComponent(settings, itemName, item), m_dialog(nullptr)
{
    // The row is cleared first so that the editor added at 0, 0 stands in it alone.
    removeWidgets();
    m_dialog = new BatchExporterDlg(settings, itemName, item);
    addRowWidget(m_dialog, 0, 0);
}

bool BatchExporterComponent::hasFixedHeight() { return false; }

GuiComponent* createBatchExporterComponent(UTILITIES::Settings* settings,
                                           const UTILITIES::String& itemName,
                                           UTILITIES::Settings::Item* item)
{
    // The editor dereferences settings while it is built, so null must stop here.
    if (settings == nullptr || itemName != ORVANE::ExporterBatch::BATCHEXPORTER)
        return nullptr;
    return new BatchExporterComponent(settings, itemName, item);
}
} // namespace GUI
