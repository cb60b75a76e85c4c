/*
 * Gives a titled box a tight grid and deletes that grid before the base class destroys the child
 * widgets.
 */
#include "ToolBarTabGroupBox.h"

namespace Viewer
{
ToolBarTabGroupBox::ToolBarTabGroupBox(const QString& title, QWidget* parent)
    : QGroupBox(title, parent), m_layout(new QGridLayout(this))
{
    m_layout->setContentsMargins(4, 4, 4, 4);
    m_layout->setHorizontalSpacing(5);
    m_layout->setVerticalSpacing(1);
}

ToolBarTabGroupBox::~ToolBarTabGroupBox() { delete m_layout; }
} // namespace Viewer
