#pragma once

#include "MainWindowTestSupport.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QTimer>

#include <deque>
#include <string>
#include <vector>

namespace TESTING
{
// Answers every message box that a dialog shows while the watcher lives, and records each box's
// title and text. The buttons given are pressed in turn; then the box's escape button.
class BoxWatcher
{
public:
    struct Box
    {
        std::string title;
        std::string text;
    };

    explicit BoxWatcher(std::deque<QMessageBox::StandardButton> answers = {})
        : m_answers(std::move(answers))
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { answer(); });
        m_timer.start();
    }

    std::vector<Box> boxes;

private:
    void answer()
    {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        boxes.push_back({box->windowTitle().toStdString(), box->text().toStdString()});
        QAbstractButton* button = nullptr;
        if (!m_answers.empty())
        {
            button = box->button(m_answers.front());
            m_answers.pop_front();
        }
        if (!button)
            button = box->escapeButton() ? box->escapeButton() : box->buttons().value(0);
        button->click();
    }

    std::deque<QMessageBox::StandardButton> m_answers;
    QTimer m_timer;
};
} // namespace TESTING
