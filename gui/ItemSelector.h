#pragma once

#include "utilities/String.h"

#include <QFrame>

#include <map>

class QListWidget;
class QPushButton;

namespace GUI
{
// Two lists, the available and the selected items, with buttons that move entries between them;
// each entry shows a display name and carries its key. Reports every moved key.
class ItemSelector : public QFrame
{
    Q_OBJECT

public:
    using ItemMap = std::map<UTILITIES::String, UTILITIES::String>; // key -> display name

    ItemSelector();

    // Refills both lists in key order; keys of selected are left out of the available list.
    void setItems(const ItemMap& all, const ItemMap& selected);

signals:
    void selectionAdded(UTILITIES::String key);
    void selectionRemoved(UTILITIES::String key);

public slots:
    void pb_add_released();
    void pb_remove_released();
    void pb_addAll_released();
    void pb_removeAll_released();

private:
    QListWidget* m_available = nullptr;
    QListWidget* m_selected = nullptr;
    QPushButton* m_add = nullptr;
    QPushButton* m_remove = nullptr;
    QPushButton* m_addAll = nullptr;
    QPushButton* m_removeAll = nullptr;
};
} // namespace GUI
