#pragma once

#include "GuiComponent.h"

#include <map>
#include <memory>

namespace GUI
{
// An item whose value decides which other items apply: the item's own component in row 0 and,
// below it, the components of the items listed for its current value.
class GroupComponent : public GuiComponent
{
    Q_OBJECT

public:
    // Takes over mainComponent and its widgets.
    GroupComponent(GuiComponent* mainComponent, UTILITIES::Settings* settings,
                   const UTILITIES::String& itemName, UTILITIES::Settings::Item* item);
    ~GroupComponent() override;

    // Shows exactly the dependents listed for the value that are not flagged hidden.
    void showDependents(const UTILITIES::String& value);

public slots:
    void mainComponent_componentValueChanged(UTILITIES::String value);

private:
    std::unique_ptr<GuiComponent> m_mainComponent;
    std::map<UTILITIES::String, GuiComponent*> m_dependents;
};
} // namespace GUI
