#pragma once

#include "GuiComponent.h"

namespace GUI
{
class BatchExporterDlg;

// The batch-command editor as the settings row of the batch exporter's item "BATCHEXPORTER": the
// editor alone fills the row, without a label, and takes the height it asks for.
class BatchExporterComponent : public GuiComponent
{
    Q_OBJECT

public:
    // settings is not owned; the editor writes every change into it at once.
    BatchExporterComponent(UTILITIES::Settings* settings, const UTILITIES::String& itemName,
                           UTILITIES::Settings::Item* item);

    bool hasFixedHeight() override;

private:
    // Owned through Qt parenting.
    BatchExporterDlg* m_dialog;
};
} // namespace GUI
