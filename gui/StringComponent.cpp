/*
 * Edits a text item with one of three widgets, chosen by how many values its validator allows:
 * several, exactly one, or no fixed set. The combo box and the line edit pass the user's input to
 * writeValue through their slots; the label for a single value is display only and writes nothing.
 */
#include "StringComponent.h"

#include "QtTextHelpers.h"

#include <QComboBox>
#include <QFont>
#include <QLabel>
#include <QLineEdit>

namespace GUI
{
StringComponent::StringComponent(UTILITIES::Settings* settings, const UTILITIES::String& itemName,
                                 UTILITIES::Settings::Item* item)
    : GuiComponent(settings, itemName, item)
{
    // An item without a validator is treated like one with no fixed values and gets the line edit.
    const UTILITIES::Validator::PropertyMap allowed = item->m_validator
                                                          ? item->m_validator->getProperties()
                                                          : UTILITIES::Validator::PropertyMap();
    if (allowed.size() > 1)
    {
        m_comboBox = new QComboBox();
        m_comboBox->setFixedSize(220, 22);
        m_comboBox->setToolTip(description());
        int current = -1;
        for (const auto& [value, label] : allowed)
        {
            // The count before the entry is added is the index it will get.
            if (value == item->m_value)
                current = m_comboBox->count();
            // The entry shows the translated label but carries the raw value as its data, so what
            // is stored does not depend on the language.
            m_comboBox->addItem(toTranslatedQString(label), toQString(value));
        }
        // A stored value outside the allowed ones stays until the user chooses.
        if (current >= 0)
            m_comboBox->setCurrentIndex(current);
        // Connected after filling and preselecting, so that building the form does not write to
        // the settings.
        connect(m_comboBox, &QComboBox::currentIndexChanged, this,
                &StringComponent::combo_currentIndexChanged);
        addWidget(m_comboBox, 1);
    }
    else if (allowed.size() == 1)
    {
        auto* label = new QLabel(toTranslatedQString(allowed.begin()->second));
        label->setFixedSize(220, 22);
        label->setToolTip(description());
        QFont font = label->font();
        font.setWeight(QFont::Bold);
        label->setFont(font);
        label->setBackgroundRole(QPalette::Button);
        addWidget(label, 1);
    }
    else
    {
        m_lineEdit = new QLineEdit(toQString(item->m_value));
        m_lineEdit->setFixedSize(220, 22);
        m_lineEdit->setToolTip(description());
        m_lineEdit->setValidator(&m_customValidator);
        // Masks the display only; text() still returns the real characters for the slot to write.
        if (item->m_encrypted)
            m_lineEdit->setEchoMode(QLineEdit::Password);
        connect(m_lineEdit, &QLineEdit::editingFinished, this,
                &StringComponent::text_editingFinished);
        addWidget(m_lineEdit, 1);
    }
    addHorizontalSpacer(2);
}

void StringComponent::text_editingFinished()
{
    // m_lineEdit is null when the item is shown as a combo box or a label.
    if (m_lineEdit)
        writeValue(toWString(m_lineEdit->text()));
}

void StringComponent::combo_currentIndexChanged(int index)
{
    if (index < 0 || !m_comboBox)
        return;
    const UTILITIES::String value = toWString(m_comboBox->itemData(index).toString());
    writeValue(value);
    // Emitted after the write, so a receiver that reads the settings finds the new value.
    emit componentValueChanged(value);
}
} // namespace GUI
