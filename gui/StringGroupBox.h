#pragma once

#include "ColGroupBox.h"

class QListView;

namespace GUI
{
class DataModel;

// The settings box of a text column: optional flag and the list of valid values.
class StringGroupBox : public ColGroupBox
{
    Q_OBJECT

public:
    explicit StringGroupBox(UTILITIES::Validator* validator);

public slots:
    void add_released();
    void delete_released();

private:
    DataModel* m_model;
    QListView* m_list;
};
} // namespace GUI
