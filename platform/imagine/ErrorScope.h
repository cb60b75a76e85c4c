#pragma once

#include <stdexcept>
#include <string>

namespace IMAGINE
{
// Raised by ErrorScope::check when the work inside the scope has failed; carries the first
// failure text.
class Exception : public std::runtime_error
{
public:
    Exception(const std::string& text, int line) : std::runtime_error(text), m_line(line) {}
    int getLine() const { return m_line; }

private:
    int m_line;
};

// The error report of one operation of the imaging layer. While it lives, every GDAL, OGR or
// PROJ failure of the calling thread is recorded in it (warnings are not); the first failure
// text is the scope's error text. check() ends the work with an Exception once a failure was
// recorded. Scopes nest: an inner scope records its own failures only.
class ErrorScope
{
public:
    // source: the file or class at work; operation: its qualified operation name.
    ErrorScope(std::string source, std::string operation);
    ErrorScope(const ErrorScope&) = delete;
    ErrorScope& operator=(const ErrorScope&) = delete;
    ~ErrorScope();

    // Throws an Exception with the first failure text when a failure was recorded.
    void check(int line);
    // Records a failure of our own (it becomes the error text when it is the first).
    void fail(const std::string& text);
    // Records a failure and ends the work at once.
    [[noreturn]] void raise(const std::string& text, int line);
    // Turns an exception caught around the work into a recorded failure; the catch order is
    // this layer's Exception, std::exception, anything else.
    void logCaught(int line, const std::exception* exception);

    bool hasError() const { return m_failed; }
    // The first failure text; empty without a failure.
    const std::string& getWhat() const { return m_what; }
    const std::string& getSource() const { return m_source; }
    const std::string& getOperation() const { return m_operation; }

private:
    static void handler(int errorClass, int errorNumber, const char* message);

    std::string m_source;
    std::string m_operation;
    std::string m_what;
    bool m_failed = false;
};

// Runs work (returning bool) inside the scope and turns every exception into a recorded failure.
// True when the work returned true and no failure was recorded.
template <typename Work> bool runInScope(ErrorScope& scope, Work&& work)
{
    bool done = false;
    try
    {
        done = work();
    }
    catch (const Exception& exception)
    {
        scope.logCaught(exception.getLine(), &exception);
    }
    catch (const std::exception& exception)
    {
        scope.logCaught(0, &exception);
    }
    catch (...)
    {
        scope.logCaught(0, nullptr);
    }
    return done && !scope.hasError();
}
} // namespace IMAGINE
