#pragma once

#include "MappingLabel.h"

namespace GUI
{
// An importer column in the mapping scene; the user drags it onto an exporter element.
class ImporterMappingLabel : public MappingLabel
{
public:
    ImporterMappingLabel(const UTILITIES::String& name, const QSize& size,
                         UTILITIES::Validator* validator);

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
};
} // namespace GUI
