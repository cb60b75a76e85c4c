#pragma once

#include <QGridLayout>
#include <QGroupBox>

namespace Viewer
{
// A titled group of controls on a tool-box page; its grid takes the controls.
class ToolBarTabGroupBox : public QGroupBox
{
    Q_OBJECT

public:
    explicit ToolBarTabGroupBox(const QString& title, QWidget* parent = nullptr);
    ~ToolBarTabGroupBox() override;

    QGridLayout* getLayout() const { return m_layout; }

private:
    QGridLayout* m_layout;
};
} // namespace Viewer
