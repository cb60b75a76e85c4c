/*
 * Offers two lists, available and selected, between which entries are moved by buttons. setItems
 * fills both lists, and after that the lists themselves hold the state. Each entry shows a name
 * and carries its key, and every move by a button goes through moveSelected, which reports the key
 * by selectionAdded or selectionRemoved.
 */
#include "ItemSelector.h"

#include "QtTextHelpers.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace GUI
{
namespace
{
QListWidget* itemList(QWidget* parent, const char* name)
{
    auto* list = new QListWidget(parent);
    list->setObjectName(QString::fromLatin1(name));
    // Several entries can be chosen at once, which the two "all" buttons need too, since they work
    // by selecting the whole list.
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    return list;
}

QPushButton* moveButton(QWidget* parent, const char* name, const char* caption)
{
    auto* button = new QPushButton(QString::fromLatin1(caption), parent);
    button->setObjectName(QString::fromLatin1(name));
    return button;
}

void appendEntry(QListWidget* list, const UTILITIES::String& key, const UTILITIES::String& name)
{
    auto* entry = new QListWidgetItem(toQString(name));
    // The key is stored beside the visible name, so entries with equal names can still be told
    // apart when they are moved.
    entry->setData(Qt::UserRole, toQString(key));
    list->addItem(entry);
}

// Moves the selected entries of from to the end of to, in the order from reports them, and
// emits signal with each moved key.
template <typename Signal>
void moveSelected(ItemSelector* selector, QListWidget* from, QListWidget* to, Signal signal)
{
    // The selection is copied first because taking entries out of the list changes it during the
    // loop.
    const QList<QListWidgetItem*> chosen = from->selectedItems();
    for (QListWidgetItem* entry : chosen)
    {
        // takeItem releases the entry from its list without deleting it, and addItem gives it to
        // the other, so the key and name move along unchanged.
        QListWidgetItem* taken = from->takeItem(from->row(entry));
        taken->setSelected(false);
        to->addItem(taken);
        // The signal follows the move of its own entry: with two entries chosen, the first signal
        // finds one moved and the other still in the old list.
        emit(selector->*signal)(toWString(taken->data(Qt::UserRole).toString()));
    }
}
} // namespace

ItemSelector::ItemSelector() : QFrame(nullptr)
{
    setObjectName(QStringLiteral("ItemSelector"));
    auto* layout = new QHBoxLayout(this);

    auto* availableColumn = new QVBoxLayout();
    auto* availableLabel = new QLabel(toTranslatedQString("Available Items"), this);
    availableLabel->setObjectName(QStringLiteral("lB_Available"));
    availableColumn->addWidget(availableLabel);
    m_available = itemList(this, "lW_Available");
    availableColumn->addWidget(m_available);
    layout->addLayout(availableColumn);

    auto* buttonColumn = new QVBoxLayout();
    // This stretching spacer and the one after the buttons keep them in the middle of the column's
    // height.
    buttonColumn->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    m_add = moveButton(this, "pb_add", ">");
    m_remove = moveButton(this, "pb_remove", "<");
    m_addAll = moveButton(this, "pb_addAll", ">>");
    m_removeAll = moveButton(this, "pb_removeAll", "<<");
    for (QPushButton* button : {m_add, m_remove, m_addAll, m_removeAll})
        buttonColumn->addWidget(button);
    buttonColumn->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    layout->addLayout(buttonColumn);

    auto* selectedColumn = new QVBoxLayout();
    auto* selectedLabel = new QLabel(toTranslatedQString("Selected Items"), this);
    selectedLabel->setObjectName(QStringLiteral("lB_Selected"));
    selectedColumn->addWidget(selectedLabel);
    m_selected = itemList(this, "lW_Selected");
    selectedColumn->addWidget(m_selected);
    layout->addLayout(selectedColumn);

    connect(m_add, &QPushButton::released, this, &ItemSelector::pb_add_released);
    connect(m_remove, &QPushButton::released, this, &ItemSelector::pb_remove_released);
    connect(m_addAll, &QPushButton::released, this, &ItemSelector::pb_addAll_released);
    connect(m_removeAll, &QPushButton::released, this, &ItemSelector::pb_removeAll_released);
}

// Replaces the contents of both lists without emitting a signal. Selected entries are taken as
// given, even if their key is not in all; the rest of all becomes available. With keys a, b, c in
// all and b selected, the available list shows a and c.
void ItemSelector::setItems(const ItemMap& all, const ItemMap& selected)
{
    m_available->clear();
    m_selected->clear();
    for (const auto& [key, name] : selected)
        appendEntry(m_selected, key, name);
    for (const auto& [key, name] : all)
        if (selected.find(key) == selected.end())
            appendEntry(m_available, key, name);
}

void ItemSelector::pb_add_released()
{
    moveSelected(this, m_available, m_selected, &ItemSelector::selectionAdded);
}

void ItemSelector::pb_remove_released()
{
    moveSelected(this, m_selected, m_available, &ItemSelector::selectionRemoved);
}

// Selecting everything and then moving the selection emits selectionAdded once for each entry; an
// empty list emits nothing.
void ItemSelector::pb_addAll_released()
{
    m_available->selectAll();
    pb_add_released();
}

// The counterpart of pb_addAll_released: one selectionRemoved for each entry, which goes to the
// end of the available list and not back to its former place.
void ItemSelector::pb_removeAll_released()
{
    m_selected->selectAll();
    pb_remove_released();
}
} // namespace GUI
