/*
 * Makes the tool-box pieces without a parent, so each lives until the caller deletes it or hands
 * it to a parent widget.
 */
#include "ToolBoxCreation.h"

#include "ToolBarTab.h"
#include "ToolBarTabGroupBox.h"

namespace Viewer
{
QTabWidget* createToolBoxTabWidget()
{
    auto* tabs = new QTabWidget();
    tabs->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
    return tabs;
}

ToolBarTab* createToolBarTab() { return new ToolBarTab(); }

ToolBarTabGroupBox* createToolBarTabGroupBox(const QString& title)
{
    return new ToolBarTabGroupBox(title);
}
} // namespace Viewer
