#pragma once

#include "MappingLabel.h"

namespace GUI
{
class ExporterMappingDlg;

// An exporter element in the mapping scene: an importer label dropped on it asks the dialog for
// a connection. Drawn bold when the element is required.
class ExporterMappingLabel : public MappingLabel
{
public:
    // The dialog is not owned.
    ExporterMappingLabel(const UTILITIES::String& name, const QSize& size,
                         UTILITIES::Validator* validator, bool severalColumns,
                         ExporterMappingDlg* dialog);

    bool acceptsSeveralColumns() const override { return m_severalColumns; }

protected:
    void dragEnterEvent(QGraphicsSceneDragDropEvent* event) override;
    void dragLeaveEvent(QGraphicsSceneDragDropEvent* event) override;
    void dropEvent(QGraphicsSceneDragDropEvent* event) override;

private:
    ExporterMappingDlg* m_dialog;
    bool m_severalColumns;
};
} // namespace GUI
