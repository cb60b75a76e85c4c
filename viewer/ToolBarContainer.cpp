/*
 * Arranges one grid row: the general widget in column 0, the exchangeable tool widget in column 1
 * and a stretching spacer in column 3 that takes the spare width.
 */
#include "ToolBarContainer.h"

#include <QSpacerItem>

namespace Viewer
{
ToolBarContainer::ToolBarContainer(QWidget* parent)
    : QWidget(parent), m_layout(new QGridLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(1);
    setMinimumHeight(110);
}

void ToolBarContainer::setGeneralWidget(QWidget* widget)
{
    m_layout->addWidget(widget, 0, 0);
    m_layout->addItem(new QSpacerItem(10, 10, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, 3);
}

void ToolBarContainer::setToolWidget(QWidget* widget)
{
    if (widget == m_toolWidget)
        return;
    // The QPointer reads null once the view has deleted its tool box, so a dead widget is never
    // taken out here.
    if (m_toolWidget != nullptr)
    {
        m_layout->removeWidget(m_toolWidget);
        m_toolWidget->setParent(nullptr);
        m_toolWidget->hide();
        m_toolWidget = nullptr;
    }
    if (widget != nullptr)
    {
        widget->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Expanding);
        m_layout->addWidget(widget, 0, 1);
        widget->show();
        m_toolWidget = widget;
    }
}
} // namespace Viewer
