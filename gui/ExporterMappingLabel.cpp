/*
 * Makes an exporter element a drop target for importer columns: it highlights itself while a drag
 * with the mapping format is over it and hands a drop to the dialog, which decides about the
 * connection.
 */
#include "ExporterMappingLabel.h"

#include "ExporterMappingDlg.h"
#include "MappingMimeData.h"
#include "utilities/Validator.h"

#include <QGraphicsSceneDragDropEvent>

namespace GUI
{
ExporterMappingLabel::ExporterMappingLabel(const UTILITIES::String& name, const QSize& size,
                                           UTILITIES::Validator* validator, bool severalColumns,
                                           ExporterMappingDlg* dialog)
    : MappingLabel(name, size, validator), m_dialog(dialog), m_severalColumns(severalColumns)
{
    setAcceptDrops(true);
    setAcceptHoverEvents(false);
    // Bold marks a required element, as the dialog's hint says; without a validator the element
    // counts as not required.
    if (validator && !validator->isOptional())
    {
        QFont bold = getFont();
        bold.setBold(true);
        setLabelFont(bold);
    }
}

void ExporterMappingLabel::dragEnterEvent(QGraphicsSceneDragDropEvent* event)
{
    if (event->mimeData()->hasFormat(QString::fromLatin1(MappingMimeData::FORMAT)))
    {
        event->accept();
        setHighlight();
    }
    else
        event->ignore();
    update();
}

void ExporterMappingLabel::dragLeaveEvent(QGraphicsSceneDragDropEvent*)
{
    restoreStyle();
    update();
}

void ExporterMappingLabel::dropEvent(QGraphicsSceneDragDropEvent* event)
{
    if (!event->mimeData()->hasFormat(QString::fromLatin1(MappingMimeData::FORMAT)))
        return;
    // The style first: the dialog may show a message box before it returns.
    restoreStyle();
    update();
    // The format name alone does not give the source label; the cast yields null for data of
    // another class, and the drop then has no effect.
    if (const auto* data = qobject_cast<const MappingMimeData*>(event->mimeData()))
        m_dialog->connectLabels(data->getLabel(), this, true);
}
} // namespace GUI
