#pragma once

#include "utilities/Settings.h"
#include "utilities/String.h"

#include <QGroupBox>

class QGridLayout;
class QScrollArea;

namespace GUI
{
// The settings of one element (or the program's general items) in a scrolling group box: one
// component per item that is neither hidden nor dependent, in the order of the items' numbers.
class SettingsElementGroup : public QGroupBox
{
    Q_OBJECT

public:
    // settings is not owned; the components edit it.
    SettingsElementGroup(QWidget* parent, const UTILITIES::String& name,
                         UTILITIES::Settings* settings);

private:
    void buildForm();

    QString m_name;
    UTILITIES::Settings* m_settings;
    QGridLayout* gridLayout_2 = nullptr;
    QScrollArea* scrollArea = nullptr;
    QWidget* scrollAreaContent = nullptr;
    QGridLayout* gridLayout = nullptr;
};
} // namespace GUI
