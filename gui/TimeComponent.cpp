/*
 * Shows a time item in a time edit and writes it back when the user changes it. A stored text that
 * cannot be parsed leaves the edit at its default and stays in the settings until then.
 */
#include "TimeComponent.h"

#include "QtTextHelpers.h"
#include "utilities/StringHelpers.h"

#include <QTimeEdit>

namespace GUI
{
TimeComponent::TimeComponent(UTILITIES::Settings* settings, const UTILITIES::String& itemName,
                             UTILITIES::Settings::Item* item)
    : GuiComponent(settings, itemName, item), m_timeEdit(new QTimeEdit())
{
    m_timeEdit->setToolTip(description());
    int hours = 0;
    int minutes = 0;
    double seconds = 0.0;
    if (UTILITIES::parseTime(item->m_value, hours, minutes, seconds))
    {
        // The cast cuts the fraction, so 59.9 seconds become 59; an hour of 24 gives an invalid
        // time, which is not shown.
        const QTime time(hours, minutes, static_cast<int>(seconds), 0);
        if (time.isValid())
            m_timeEdit->setTime(time);
    }
    connect(m_timeEdit, &QTimeEdit::timeChanged, this, &TimeComponent::te_timeChanged);
    addWidget(m_timeEdit, 1);
    addHorizontalSpacer(2);
}

void TimeComponent::te_timeChanged(QTime time)
{
    writeValue(toWString(time.toString(QStringLiteral("H:m:s"))));
}
} // namespace GUI
