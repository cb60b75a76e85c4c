/*
 * Builds a group from a finished component: its editors move into row 0 here, and one component
 * per dependent item is created hidden below. The main component stays alive without its widgets,
 * because it still handles their edits and its componentValueChanged signal drives showDependents.
 */
#include "GroupComponent.h"

namespace GUI
{
GroupComponent::GroupComponent(GuiComponent* mainComponent, UTILITIES::Settings* settings,
                               const UTILITIES::String& itemName, UTILITIES::Settings::Item* item)
    : GuiComponent(settings, itemName, item), m_mainComponent(mainComponent)
{
    connect(m_mainComponent.get(), &GuiComponent::componentValueChanged, this,
            &GroupComponent::mainComponent_componentValueChanged);
    // The main component brings its own label.
    removeWidgets();
    QList<QWidget*> widgets;
    m_mainComponent->takeWidgets(widgets);
    // takeWidgets returns the widgets in the order they were added, so the index serves as the
    // column: label 0, editor 1.
    for (int column = 0; column < widgets.size(); ++column)
        addWidget(widgets[column], column);

    for (const auto& [value, names] : item->m_dependencies)
        for (std::size_t j = 0; j < names.size(); ++j)
        {
            // An item listed for several values gets one component, in the row of its first
            // listing. Items of different values may share a row: with lists {x, y} and {z}, both
            // x and z sit in row 1.
            if (m_dependents.count(names[j]))
                continue;
            GuiComponent* dependent = createGuiComponent(settings, names[j]);
            if (!dependent)
                continue;
            m_dependents[names[j]] = dependent;
            dependent->hide();
            addRowWidget(dependent, static_cast<int>(j) + 1, 0);
        }
    showDependents(settings->getValue(itemName));
}

// The main component's editors are children of this widget now; it owns none of them.
GroupComponent::~GroupComponent() = default;

void GroupComponent::showDependents(const UTILITIES::String& value)
{
    // Hiding everything first means that a value without a list leaves just row 0 visible.
    for (auto& [name, dependent] : m_dependents)
        dependent->hide();
    const auto listed = m_item->m_dependencies.find(value);
    if (listed == m_item->m_dependencies.end())
        return;
    for (const UTILITIES::String& name : listed->second)
    {
        const auto dependent = m_dependents.find(name);
        if (dependent == m_dependents.end())
            continue;
        const auto item = m_settings->find(name);
        if (item != m_settings->end() && !item->second.m_hidden)
            dependent->second->show();
    }
}

void GroupComponent::mainComponent_componentValueChanged(UTILITIES::String value)
{
    showDependents(value);
}
} // namespace GUI
