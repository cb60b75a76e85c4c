/*
 * Passes each progress report on as a Qt signal; narrow status texts are widened first, so both
 * setStatus overloads end in the same UpdateStatus signal.
 */
#include "GuiProgressHandler.h"

#include "utilities/StringHelpers.h"

namespace GUI
{
GuiProgressHandler::GuiProgressHandler() : QObject(nullptr) {}

GuiProgressHandler::~GuiProgressHandler() = default;

void GuiProgressHandler::setStatus(std::string status)
{
    emit UpdateStatus(UTILITIES::narrowToWide(status));
}

void GuiProgressHandler::setStatus(std::wstring status) { emit UpdateStatus(status); }

void GuiProgressHandler::updateProgress(std::uint32_t value)
{
    emit UpdateProgress(static_cast<uint>(value));
}
} // namespace GUI
