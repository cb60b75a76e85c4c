#pragma once

#include "GuiComponent.h"

class QLineEdit;
class QPushButton;

namespace GUI
{
// A path item: the file name (or folder) shown read-only, and a button opening the chooser that
// the item's validator calls for (open, save or folder).
class PathComponent : public GuiComponent
{
    Q_OBJECT

public:
    PathComponent(UTILITIES::Settings* settings, const UTILITIES::String& itemName,
                  UTILITIES::Settings::Item* item);

    // Shows the path when the item's validator accepts it; false changes nothing.
    bool showPath(const UTILITIES::String& path);

public slots:
    void pb_released();

private:
    QLineEdit* m_lineEdit;
    QPushButton* m_button;
};
} // namespace GUI
