/*
 * Shows a stored date text in a date edit and writes later changes back through the base class.
 * The constructor fills the edit before connecting it, so opening the component writes nothing.
 */
#include "DateComponent.h"

#include "QtTextHelpers.h"
#include "utilities/StringHelpers.h"

#include <QDateEdit>

namespace GUI
{
DateComponent::DateComponent(UTILITIES::Settings* settings, const UTILITIES::String& itemName,
                             UTILITIES::Settings::Item* item)
    : GuiComponent(settings, itemName, item), m_dateEdit(new QDateEdit())
{
    m_dateEdit->setToolTip(description());
    int day = 0;
    int month = 0;
    int year = 0;
    if (UTILITIES::parseDate(item->m_value, day, month, year))
    {
        const QDate date(year, month, day);
        // Numbers that form no real day, such as 31, 2 and 2024, leave the edit at its default
        // date.
        if (date.isValid())
            m_dateEdit->setDate(date);
    }
    connect(m_dateEdit, &QDateEdit::dateChanged, this, &DateComponent::de_dateChanged);
    addWidget(m_dateEdit, 1);
    addHorizontalSpacer(2);
}

void DateComponent::de_dateChanged(QDate date)
{
    // Digits only, so the user's locale cannot change the stored form.
    writeValue(toWString(date.toString(QStringLiteral("d.M.yyyy"))));
}
} // namespace GUI
