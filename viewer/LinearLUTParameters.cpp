/*
 * Builds a form for choosing where the limits of a linear stretch come from and, for custom
 * limits, setting them with paired sliders and spin boxes. The constructor loads the limits from
 * the given format before it connects the sliders to the slots, so loading leaves the stored
 * limits untouched. Afterwards a change runs from spin box to slider to slot, which stores the
 * number as text in the format copy and emits the whole format. Choosing a selection other than
 * custom hides the limit widgets.
 */
#include "LinearLUTParameters.h"

#include "ViewerText.h"
#include "imaging/DataTypes.h"
#include "imaging/LookupTable.h"
#include "utilities/StringHelpers.h"

#include <QComboBox>
#include <QLabel>
#include <QSlider>
#include <QSpacerItem>
#include <QSpinBox>

#include <cmath>
#include <limits>

namespace Viewer
{
namespace
{
// Must equal the item data of the "Custom values" entry, because the slot compares the two texts.
const UTILITIES::String MIN_MAX_CUSTOM = UTXT("MIN_MAX_CUSTOM");

// The whole part of a parameter value, limited to what a slider holds.
int wholeValue(const UTILITIES::String& text)
{
    const double value = std::trunc(UTILITIES::toDouble(text));
    // The negated comparisons also catch NaN, which fails every comparison and so ends up as the
    // smallest int. Casting NaN or a value outside the int range would be undefined. For example,
    // "12.7" becomes 12 and "1e12" becomes the largest int.
    if (!(value > std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    if (!(value < std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    return static_cast<int>(value);
}
} // namespace

LinearLUTParameters::LinearLUTParameters(const QString& title,
                                         const IMAGING::PixelModifierFormat& format,
                                         const IMAGING::ImageInfo& info, QWidget* parent)
    : ToolBarTabGroupBox(title, parent), m_format(format), m_minMaxSelection(new QComboBox()),
      m_minLabel(new QLabel(toTranslatedQString("Min"))),
      m_maxLabel(new QLabel(toTranslatedQString("Max"))), m_minSlider(new QSlider(Qt::Horizontal)),
      m_maxSlider(new QSlider(Qt::Horizontal)), m_minSpinBox(new QSpinBox()),
      m_maxSpinBox(new QSpinBox())
{
    QGridLayout* grid = getLayout();
    m_minMaxSelection->setObjectName(QStringLiteral("cB_MinMax"));
    m_minMaxSelection->setMaximumHeight(17);
    m_minMaxSelection->addItem(toTranslatedQString("Min-Max from band"),
                               QStringLiteral("MIN_MAX_FROM_BAND"));
    m_minMaxSelection->addItem(toTranslatedQString("Min-Max from image"),
                               QStringLiteral("MIN_MAX_FROM_IMAGE"));
    m_minMaxSelection->addItem(toTranslatedQString("Custom values"),
                               QStringLiteral("MIN_MAX_CUSTOM"));
    grid->addWidget(m_minMaxSelection, 0, 0, 1, 2);
    // Connected only after the entries are added: the first addItem makes index 0 current, and the
    // slot would then overwrite the stored selection.
    connect(m_minMaxSelection, &QComboBox::currentIndexChanged, this,
            &LinearLUTParameters::minMaxSelectionChanged);

    float lowest = 0.0f;
    float highest = 0.0f;
    IMAGING::getDataTypeRange(info.getDataType(), lowest, highest);
    const int minimum = static_cast<int>(lowest);
    const int maximum = static_cast<int>(highest);
    m_minSlider->setObjectName(QStringLiteral("hS_Min"));
    m_maxSlider->setObjectName(QStringLiteral("hS_Max"));
    m_minSpinBox->setObjectName(QStringLiteral("sB_Min"));
    m_maxSpinBox->setObjectName(QStringLiteral("sB_Max"));
    int row = 1;
    for (auto [label, slider, spinBox] : {std::tuple{m_minLabel, m_minSlider, m_minSpinBox},
                                          std::tuple{m_maxLabel, m_maxSlider, m_maxSpinBox}})
    {
        slider->setRange(minimum, maximum);
        spinBox->setRange(minimum, maximum);
        label->setMaximumHeight(17);
        slider->setMaximumHeight(17);
        spinBox->setMaximumHeight(17);
        grid->addWidget(label, row, 0);
        grid->addWidget(slider, row, 1);
        grid->addWidget(spinBox, row, 2);
        // Each widget drives the other. The loop ends because setValue emits valueChanged only
        // when the value really changes.
        connect(slider, &QSlider::valueChanged, spinBox, &QSpinBox::setValue);
        connect(spinBox, &QSpinBox::valueChanged, slider, &QSlider::setValue);
        ++row;
    }
    UTILITIES::Settings& parameters = m_format.getParameters();
    // The slider clamps to its range and passes the value on to its spin box. With a range of 0 to
    // 255, a stored 300 shows as 255, while the format keeps 300 until the slider moves.
    m_minSlider->setValue(wholeValue(parameters.getValue(IMAGING::LookupTable::MIN_VALUE)));
    m_maxSlider->setValue(wholeValue(parameters.getValue(IMAGING::LookupTable::MAX_VALUE)));
    // Only the sliders are connected to the slots. Spin box edits arrive through them, so one edit
    // sends the format once.
    connect(m_minSlider, &QSlider::valueChanged, this,
            &LinearLUTParameters::minLinearLutValueChanged);
    connect(m_maxSlider, &QSlider::valueChanged, this,
            &LinearLUTParameters::maxLinearLutValueChanged);
    grid->addItem(new QSpacerItem(1, 1, QSizePolicy::Minimum, QSizePolicy::Expanding), 3, 2);

    // Gives -1 for a text that matches no entry; the combo box then stays on its first entry and
    // the format keeps its text.
    const int current = m_minMaxSelection->findData(
        toQString(parameters.getValue(IMAGING::LookupTable::MIN_MAX_SELECTION)), Qt::UserRole,
        Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (current >= 0)
    {
        // The slot is called directly because setting index 0 again would emit nothing. The
        // blocker prevents a second run for the other indexes.
        const QSignalBlocker blocker(m_minMaxSelection);
        m_minMaxSelection->setCurrentIndex(current);
        minMaxSelectionChanged(current);
    }
}

void LinearLUTParameters::minLinearLutValueChanged(int value)
{
    m_format.getParameters().setValue(IMAGING::LookupTable::MIN_VALUE, UTILITIES::toString(value),
                                      true);
    emit pixelModifierFormatChanged(m_format);
}

void LinearLUTParameters::maxLinearLutValueChanged(int value)
{
    m_format.getParameters().setValue(IMAGING::LookupTable::MAX_VALUE, UTILITIES::toString(value),
                                      true);
    emit pixelModifierFormatChanged(m_format);
}

void LinearLUTParameters::minMaxSelectionChanged(int index)
{
    if (index < 0 || index >= m_minMaxSelection->count())
        return;
    const UTILITIES::String selection = toWString(m_minMaxSelection->itemData(index).toString());
    m_format.getParameters().setValue(IMAGING::LookupTable::MIN_MAX_SELECTION, selection, true);
    const bool custom = selection == MIN_MAX_CUSTOM;
    // Hiding does not touch the stored limits, so they are back when custom is chosen again.
    for (QWidget* widget : std::initializer_list<QWidget*>{m_minLabel, m_maxLabel, m_minSlider,
                                                           m_maxSlider, m_minSpinBox, m_maxSpinBox})
        widget->setVisible(custom);
    emit pixelModifierFormatChanged(m_format);
}
} // namespace Viewer
