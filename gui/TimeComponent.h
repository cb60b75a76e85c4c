#pragma once

#include "GuiComponent.h"

#include <QTime>

class QTimeEdit;

namespace GUI
{
// A time edit for a time-of-day item, written as "H:m:s" (the fraction of a second is dropped).
class TimeComponent : public GuiComponent
{
    Q_OBJECT

public:
    TimeComponent(UTILITIES::Settings* settings, const UTILITIES::String& itemName,
                  UTILITIES::Settings::Item* item);

public slots:
    void te_timeChanged(QTime time);

private:
    QTimeEdit* m_timeEdit;
};
} // namespace GUI
