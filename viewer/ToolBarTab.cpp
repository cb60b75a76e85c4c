#include "ToolBarTab.h"

namespace Viewer
{
ToolBarTab::ToolBarTab(QWidget* parent) : QWidget(parent), m_layout(new QGridLayout(this))
{
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
    m_layout->setContentsMargins(3, 1, 3, 1);
    m_layout->setHorizontalSpacing(5);
}

ToolBarTab::~ToolBarTab()
{
    // The layout goes before the widget, so that it never outlives the items it arranges.
    delete m_layout;
}
} // namespace Viewer
