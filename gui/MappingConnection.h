#pragma once

#include <QGraphicsLineItem>
#include <QPen>

namespace GUI
{
class ExporterMappingLabel;
class ImporterMappingLabel;

// The line of one assignment in the mapping scene, from an importer label to an exporter label.
// A click marks it (red) for deletion by the Delete key.
class MappingConnection : public QGraphicsLineItem
{
public:
    // The labels are not owned.
    MappingConnection(ImporterMappingLabel* importerLabel, ExporterMappingLabel* exporterLabel);

    void setMarked(bool marked);
    bool isMarked() const { return m_marked; }
    // Joins the middle of the importer label's right edge to that of the exporter label's left.
    void updateLine();
    ImporterMappingLabel* getImporterLabel() const { return m_importerLabel; }
    ExporterMappingLabel* getExporterLabel() const { return m_exporterLabel; }

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option,
               QWidget* widget = nullptr) override;

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;

private:
    ImporterMappingLabel* m_importerLabel;
    ExporterMappingLabel* m_exporterLabel;
    bool m_marked = false;
    bool m_hoverPenSet = false;
    QPen m_normalPen;
    QPen m_hoverPen;
};
} // namespace GUI
