#pragma once

#include "MainWindowTestSupport.h"
#include "gui/GuiComponent.h"
#include "utilities/Settings.h"
#include "utilities/Validator.h"

#include <QApplication>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>

namespace TESTING
{
// Declares one item of the settings, validated by a new validator of the type; the value is then
// set as it is, unchecked, so that a test can store what no validator would let in.
inline void declareItem(UTILITIES::Settings& settings, const std::string& name, int order,
                        const UTILITIES::String& type, const UTILITIES::StringList& parameters,
                        const std::string& value, bool optional = false)
{
    auto validator = UTILITIES::createValidator(type, optional, parameters);
    ASSERT_NE(validator, nullptr) << name;
    // A default that its validator rejects would drop the item.
    auto probe = validator->clone();
    const UTILITIES::String initial =
        probe->validate(wide(value)) ? wide(value) : UTILITIES::String();
    validator->setOptional(true);
    ASSERT_TRUE(settings.addItem(wide(name), order, wide(name + " label"), initial,
                                 wide(name + " description"), false, false, false,
                                 std::move(validator)));
    auto item = settings.find(wide(name));
    ASSERT_NE(item, settings.end()) << name;
    item->second.m_validator->setOptional(optional);
    item->second.m_value = wide(value);
}

// Runs action on the next modal widget of type T once it is up (and action agrees by returning
// true), from the event loop of whatever modal run the test starts next.
template <typename T> void answerNextModal(std::function<bool(T*)> action)
{
    auto* timer = new QTimer();
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout,
                     [timer, action]
                     {
                         auto* modal = qobject_cast<T*>(QApplication::activeModalWidget());
                         if (!modal || !action(modal))
                             return;
                         timer->stop();
                         timer->deleteLater();
                     });
    timer->start();
}
} // namespace TESTING
