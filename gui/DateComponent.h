#pragma once

#include "GuiComponent.h"

#include <QDate>

class QDateEdit;

namespace GUI
{
// A date edit for a date item, written as "d.M.yyyy".
class DateComponent : public GuiComponent
{
    Q_OBJECT

public:
    DateComponent(UTILITIES::Settings* settings, const UTILITIES::String& itemName,
                  UTILITIES::Settings::Item* item);

public slots:
    void de_dateChanged(QDate date);

private:
    QDateEdit* m_dateEdit;
};
} // namespace GUI
