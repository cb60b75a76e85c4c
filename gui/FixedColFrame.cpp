/*
 * Lays out two spin boxes for a column's start and width above an optional settings box. The spin
 * boxes themselves hold the values; the frame keeps no copy.
 */
#include "FixedColFrame.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QSpinBox>

namespace GUI
{
namespace
{
// Lines of fixed-column files can be long; a position of 0 would lie before the line.
const int LARGEST_POSITION = 1000000;
} // namespace

FixedColFrame::FixedColFrame(QGroupBox* settingsBox)
    : QFrame(nullptr), m_start(new QSpinBox(this)), m_width(new QSpinBox(this))
{
    m_start->setObjectName(QStringLiteral("sB_Start"));
    m_width->setObjectName(QStringLiteral("sB_Width"));
    // The range lifts the initial 0 of a new spin box to 1, and later clamps whatever the setters
    // pass: setColumnStart(0) leaves 1.
    for (QSpinBox* box : {m_start, m_width})
        box->setRange(1, LARGEST_POSITION);
    auto* layout = new QGridLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Spaltenbeginn:"), this), 0, 0);
    layout->addWidget(m_start, 0, 1);
    layout->addWidget(new QLabel(QStringLiteral("Spaltenbreite:"), this), 1, 0);
    layout->addWidget(m_width, 1, 1);
    // The layout already belongs to the frame, so adding the box makes it the frame's child,
    // deleted with it.
    if (settingsBox)
        layout->addWidget(settingsBox, 2, 0, 1, 3);
}

int FixedColFrame::getColumnStart() const { return m_start->value(); }

int FixedColFrame::getColumnWidth() const { return m_width->value(); }

void FixedColFrame::setColumnStart(int start) { m_start->setValue(start); }

void FixedColFrame::setColumnWidth(int width) { m_width->setValue(width); }
} // namespace GUI
