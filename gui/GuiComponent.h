#pragma once

#include "CustomValidator.h"
#include "utilities/Settings.h"
#include "utilities/String.h"

#include <QList>
#include <QWidget>

class QGridLayout;

namespace GUI
{
// One settings item as a row of the settings dialogs: its label in column 0, the editor the
// item's validator calls for after it. Every edit is written at once, validated, into the
// settings object handed in (in the dialogs a working copy).
class GuiComponent : public QWidget
{
    Q_OBJECT

public:
    // settings and item are not owned and must outlive the component's editing; the destructor
    // touches neither.
    GuiComponent(UTILITIES::Settings* settings, const UTILITIES::String& itemName,
                 UTILITIES::Settings::Item* item);
    ~GuiComponent() override;

    // Puts the widget into row 0 at the column; the layout adopts it.
    void addWidget(QWidget* widget, int column);
    // Puts the widget at (row, column) spanning three columns; the layout adopts it.
    void addRowWidget(QWidget* widget, int row, int column);
    // Keeps the widgets of row 0 packed on the left.
    void addHorizontalSpacer(int column);
    // Removes and deletes every widget placed so far.
    void removeWidgets();
    // Hands every widget placed so far to the caller, taken out of the layout but not deleted.
    void takeWidgets(QList<QWidget*>& widgets);
    // False for a component that needs vertical room in its element group.
    virtual bool hasFixedHeight();

signals:
    // The item's new value text, after a choice that can select dependent items.
    void componentValueChanged(UTILITIES::String value);

protected:
    // Writes the value with validation; a rejected value leaves the item as it was.
    bool writeValue(const UTILITIES::String& value);
    QString description() const;

    UTILITIES::Settings* m_settings;
    UTILITIES::String m_itemName;
    UTILITIES::Settings::Item* m_item;
    CustomValidator m_customValidator;
    QGridLayout* m_layout;
    QList<QWidget*> m_widgets;
};

// A new parentless component for the named item, owned by the caller; null when the item is
// missing, has no validator or a validator of no known type. An item with dependencies comes
// wrapped in a group that shows them.
GuiComponent* createGuiComponent(UTILITIES::Settings* settings, const UTILITIES::String& itemName);
// The batch-command editor for the item "BATCHEXPORTER", null for every other item.
GuiComponent* createBatchExporterComponent(UTILITIES::Settings* settings,
                                           const UTILITIES::String& itemName,
                                           UTILITIES::Settings::Item* item);
} // namespace GUI
