#pragma once

#include <QMimeData>

namespace GUI
{
class ImporterMappingLabel;

// The data of a drag in the mapping scene: the format "importer-label" and the dragged label.
class MappingMimeData : public QMimeData
{
    Q_OBJECT

public:
    static constexpr const char* FORMAT = "importer-label";

    // The label is not owned.
    void setLabel(ImporterMappingLabel* label) { m_label = label; }
    ImporterMappingLabel* getLabel() const { return m_label; }

private:
    ImporterMappingLabel* m_label = nullptr;
};
} // namespace GUI
