#pragma once

#include <QGridLayout>
#include <QWidget>

namespace Viewer
{
// One page of a view's tool box: a grid of group boxes side by side.
class ToolBarTab : public QWidget
{
    Q_OBJECT

public:
    explicit ToolBarTab(QWidget* parent = nullptr);
    ~ToolBarTab() override;

    QGridLayout* getLayout() const { return m_layout; }

private:
    QGridLayout* m_layout;
};
} // namespace Viewer
