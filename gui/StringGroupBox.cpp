/*
 * Shows the valid values of a text column as an editable list with buttons to add and delete
 * entries. The constructor fills the model from the validator's properties; after that, both
 * button slots change the model first and then call storeValues, so a new slot that changes rows
 * needs the same second step.
 */
#include "StringGroupBox.h"

#include "DataModel.h"
#include "QtTextHelpers.h"
#include "utilities/ValidatorString.h"

#include <QGridLayout>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QSpacerItem>

namespace GUI
{
namespace
{
QStandardItem* valueItem(const QString& text)
{
    // The item has no owner until appendRow hands it to the model.
    auto* item = new QStandardItem(text);
    item->setEditable(true);
    return item;
}
} // namespace

StringGroupBox::StringGroupBox(UTILITIES::Validator* validator)
    : ColGroupBox(validator),
      m_model(new DataModel(dynamic_cast<UTILITIES::ValidatorString*>(validator))),
      m_list(new QListView(this))
{
    // The list view does not own its model, so the box becomes its parent and deletes it.
    m_model->setParent(this);
    m_list->setObjectName(QStringLiteral("lV_ValidValues"));
    m_list->setModel(m_model);
    if (m_validator)
        // The properties are a sorted map: the list shows the values in that order.
        for (const auto& [value, label] : m_validator->getProperties())
            m_model->appendRow(valueItem(toQString(value)));
    auto* add = new QPushButton(toTranslatedQString("Add valid Value"), this);
    add->setObjectName(QStringLiteral("pB_AddValue"));
    auto* remove = new QPushButton(toTranslatedQString("Delete valid Value"), this);
    remove->setObjectName(QStringLiteral("pB_DeleteValue"));
    m_layout->addWidget(m_list, 1, 0, 1, 4);
    // Equal expanding spacers in columns 0 and 3 keep the two buttons centred under the list.
    m_layout->addItem(new QSpacerItem(20, 10, QSizePolicy::Expanding, QSizePolicy::Minimum), 2, 0);
    m_layout->addWidget(add, 2, 1);
    m_layout->addWidget(remove, 2, 2);
    m_layout->addItem(new QSpacerItem(20, 10, QSizePolicy::Expanding, QSizePolicy::Minimum), 2, 3);
    connect(add, &QPushButton::released, this, &StringGroupBox::add_released);
    connect(remove, &QPushButton::released, this, &StringGroupBox::delete_released);
}

void StringGroupBox::add_released()
{
    // Each new entry starts with the same placeholder text, for the user to rename in the list.
    // Pressing the button again before renaming finds the text already there and gives the warning
    // instead of a duplicate.
    const QString text = toTranslatedQString("validValue");
    if (!m_model->hasValue(text))
    {
        m_model->appendRow(valueItem(text));
        m_model->storeValues();
        return;
    }
    QMessageBox::warning(this, toTranslatedQString("Error"),
                         toTranslatedQString("Valid values must be unique!"), QMessageBox::Ok);
}

void StringGroupBox::delete_released()
{
    const QModelIndexList rows = m_list->selectionModel()->selectedRows();
    // Without a selected row, or with several, nothing is deleted.
    if (rows.size() != 1)
        return;
    m_model->removeRow(rows.front().row());
    m_model->storeValues();
}
} // namespace GUI
