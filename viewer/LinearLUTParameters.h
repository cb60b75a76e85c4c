#pragma once

#include "ToolBarTabGroupBox.h"
#include "imaging/ImageInfo.h"
#include "imaging/PixelModifierFormat.h"

class QComboBox;
class QLabel;
class QSlider;
class QSpinBox;

namespace Viewer
{
// The parameters of the linear stretch: where minimum and maximum come from, and the custom
// values. It edits its own copy of the format and sends the whole format on every change.
class LinearLUTParameters : public ToolBarTabGroupBox
{
    Q_OBJECT

public:
    LinearLUTParameters(const QString& title, const IMAGING::PixelModifierFormat& format,
                        const IMAGING::ImageInfo& info, QWidget* parent = nullptr);

    const IMAGING::PixelModifierFormat& getFormat() const { return m_format; }

signals:
    void pixelModifierFormatChanged(IMAGING::PixelModifierFormat format);

public slots:
    void minLinearLutValueChanged(int value);
    void maxLinearLutValueChanged(int value);
    void minMaxSelectionChanged(int index);

private:
    IMAGING::PixelModifierFormat m_format;
    QComboBox* m_minMaxSelection;
    QLabel* m_minLabel;
    QLabel* m_maxLabel;
    QSlider* m_minSlider;
    QSlider* m_maxSlider;
    QSpinBox* m_minSpinBox;
    QSpinBox* m_maxSpinBox;
};
} // namespace Viewer
