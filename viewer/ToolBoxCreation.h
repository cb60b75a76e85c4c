#pragma once

#include <QString>
#include <QTabWidget>

// The pieces the viewer window and the image views build their tool boxes from. The caller owns
// what these return.
namespace Viewer
{
class ToolBarTab;
class ToolBarTabGroupBox;

QTabWidget* createToolBoxTabWidget();
ToolBarTab* createToolBarTab();
ToolBarTabGroupBox* createToolBarTabGroupBox(const QString& title);
} // namespace Viewer
