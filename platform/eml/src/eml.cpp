/*
 * Keeps the dialogs as a tree in memory and passes printed reports and log messages to a callback
 * of the host. Each level of the tree owns the next through unique_ptr, so the raw pointers handed
 * out stay valid while siblings are added and die with their component. Work starts at
 * eeml_GetTheRoot, since creating or finding a component needs the root. Calls that touch the tree
 * or the sink hold one recursive lock. Failures of the tree calls go through fail into the
 * caller's report variable and reach the sink only when the caller prints them.
 */
#include "eml/eml.h"

#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

// The full record behind the public Eeml_Part. Parts are allocated as this type and handed out as
// pointers to the base, which is what makes the static_casts in the setters and getters valid.
struct Eeml_PartData : Eeml_Part
{
    std::string name;
    // Stays 0.0 in a text part; in a number part it is the value that text is derived from.
    double number = 0.0;
    // What the part shows, for number parts too, so that eeml_StringPartValueGet can return a
    // pointer without formatting.
    std::string text;
    bool sensitive = true;
};

struct Eeml_Frame
{
    std::string name;
    std::vector<std::unique_ptr<Eeml_PartData>> parts;
};

// Destroying a component frees its frames and their parts, so pointers to them end here as well.
struct Eeml_Component
{
    std::string name;
    std::vector<std::unique_ptr<Eeml_Frame>> frames;
};

struct Eeml_Root
{
    std::vector<std::unique_ptr<Eeml_Component>> components;
};

namespace
{
constexpr int SEVERITY_ERROR = 2;
constexpr const char* LAYER = "eeml";

// One lock for the root and the sink: the dialog layer is driven by one thread at a time, the
// lock only keeps a stray second thread from corrupting it.
std::recursive_mutex& layerMutex()
{
    // Recursive because deliver calls the sink with the lock held: a sink that calls back into the
    // layer on the same thread would otherwise deadlock.
    static std::recursive_mutex mutex;
    return mutex;
}

struct Sink
{
    Esmg_MessageSink function = nullptr;
    void* userData = nullptr;
};

Sink& theSink()
{
    static Sink sink;
    return sink;
}

std::unique_ptr<Eeml_Root>& theRoot()
{
    static std::unique_ptr<Eeml_Root> root;
    return root;
}

// Formats in two passes, first to measure and then to write. A null format, an empty result and a
// formatting error all give an empty string.
std::string formatV(const char* format, va_list arguments)
{
    if (format == nullptr)
        return {};
    // The measuring pass uses up its argument list, so it works on a copy and leaves the original
    // for the second pass.
    va_list copy;
    va_copy(copy, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (length <= 0)
        return {};
    // vsnprintf also writes a terminating null, which needs one extra character here; the resize
    // below drops it again. "abc" is measured as 3, written into 4 and cut back to 3.
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, arguments);
    text.resize(static_cast<std::size_t>(length));
    return text;
}

// Copies with malloc because eerr_DeleteErrorReportEx releases the texts with free. Gives null
// when memory runs out, which eerr_PrintErrorReport shows as an empty text.
char* duplicate(const std::string& text)
{
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (copy)
        std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

void deliver(const Esmg_Message& message)
{
    std::lock_guard<std::recursive_mutex> lock(layerMutex());
    // Works on a copy, so a sink that installs another one during the call does not change the
    // pair in use.
    const Sink sink = theSink();
    if (sink.function)
        sink.function(sink.userData, &message);
}

// Leaves a report of this layer in *err unless one is there already (the first failure counts).
void fail(Eerr_ErrorReport** err, long code, const std::string& message)
{
    // With a null err the failure leaves no report. The message is passed on through "%s", so a
    // percent sign in a part or component name is not taken as a format.
    if (err == nullptr || *err != nullptr)
        return;
    *err = eerr_CreateErrorReport(LAYER, code, SEVERITY_ERROR, nullptr, "%s", message.c_str());
}

bool isNumberPart(int type) { return type == EEML_PART_INTEGER || type == EEML_PART_REAL; }

// How a number part displays its value: whole numbers without decimals, reals with six.
std::string displayNumber(int type, double value)
{
    // In the classic form: printf would follow a decimal comma that the host's locale set.
    char buffer[400];
    // The buffer holds the longest finite double: a sign, 309 digits, the point and six decimals
    // make 317 characters. For example, 2 in a type 9 part becomes "2", and 350 in a type 11 part
    // becomes "350.000000".
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value,
                                      std::chars_format::fixed, type == EEML_PART_INTEGER ? 0 : 6);
    return std::string(buffer, result.ec == std::errc() ? result.ptr : buffer);
}

// The codes that fail puts into the reports of this layer.
enum FailureCode : long
{
    NO_ROOT = 1,
    NOT_FOUND = 2,
    NAME_TAKEN = 3,
    BAD_ARGUMENT = 4,
    WRONG_TYPE = 5,
    NOT_SENSITIVE = 6
};
} // namespace

extern "C"
{

    Eerr_ErrorReport* eerr_CreateErrorReport(const char* function, long code, int severity,
                                             Eerr_ErrorReport* previous, const char* format, ...)
    {
        va_list arguments;
        va_start(arguments, format);
        const std::string message = formatV(format, arguments);
        va_end(arguments);
        // Plain C allocation, to match the free in eerr_DeleteErrorReportEx.
        auto* report = static_cast<Eerr_ErrorReport*>(std::calloc(1, sizeof(Eerr_ErrorReport)));
        if (report == nullptr)
            return nullptr;
        report->function = duplicate(function ? function : "");
        report->code = code;
        report->severity = severity;
        report->message = duplicate(message);
        // The new report takes over the earlier chain, so the caller must not delete that chain
        // separately.
        report->previous = previous;
        return report;
    }

    void eerr_PrintErrorReport(const Eerr_ErrorReport* report, int, int)
    {
        for (const Eerr_ErrorReport* current = report; current; current = current->previous)
        {
            const Esmg_Message message{ESMG_ERROR_REPORT,
                                       current->function ? current->function : "", current->code,
                                       current->severity, current->message ? current->message : ""};
            deliver(message);
        }
    }

    void eerr_DeleteErrorReportEx(Eerr_ErrorReport** report)
    {
        if (report == nullptr)
            return;
        // The variable is emptied before the chain is freed, so it can be used for the next call
        // and a second delete does nothing.
        Eerr_ErrorReport* current = *report;
        *report = nullptr;
        while (current)
        {
            // The link has to be read before its report is freed.
            Eerr_ErrorReport* previous = current->previous;
            std::free(current->function);
            std::free(current->message);
            std::free(current);
            current = previous;
        }
    }

    void esmg_SetMessageSink(Esmg_MessageSink sink, void* userData, Esmg_MessageSink* previousSink,
                             void** previousUserData)
    {
        std::lock_guard<std::recursive_mutex> lock(layerMutex());
        Sink& current = theSink();
        // The old pair is handed out before it is overwritten, so a caller can put it back later.
        if (previousSink)
            *previousSink = current.function;
        if (previousUserData)
            *previousUserData = current.userData;
        current.function = sink;
        current.userData = userData;
    }

    void esmg_LogMessage(int, Eerr_ErrorReport**, const char* format, ...)
    {
        va_list arguments;
        va_start(arguments, format);
        const std::string text = formatV(format, arguments);
        va_end(arguments);
        // The message only points into the local text, so a sink that wants to keep it must copy
        // it.
        const Esmg_Message message{ESMG_LOG, "", 0, 0, text.c_str()};
        deliver(message);
    }

    Eeml_Root* eeml_GetTheRoot(int create)
    {
        std::lock_guard<std::recursive_mutex> lock(layerMutex());
        auto& root = theRoot();
        // The nothrow form turns a failed allocation into a null return. Once the root exists,
        // create no longer matters.
        if (!root && create)
            root.reset(new (std::nothrow) Eeml_Root);
        return root.get();
    }

    Eeml_Component* eeml_ComponentCreate(Eeml_Root* root, const char* name, Eerr_ErrorReport** err)
    {
        std::lock_guard<std::recursive_mutex> lock(layerMutex());
        // Only the one root of the process is accepted; another pointer is refused just like null.
        if (root == nullptr || root != theRoot().get())
        {
            fail(err, NO_ROOT, "No dialog root");
            return nullptr;
        }
        if (name == nullptr || *name == '\0')
        {
            fail(err, BAD_ARGUMENT, "A component needs a name");
            return nullptr;
        }
        for (const auto& component : root->components)
            if (component->name == name)
            {
                fail(err, NAME_TAKEN, std::string("Component ") + name + " exists already");
                return nullptr;
            }
        auto component = std::make_unique<Eeml_Component>();
        component->name = name;
        root->components.push_back(std::move(component));
        return root->components.back().get();
    }

    void eeml_ComponentDestroy(Eeml_Component* component)
    {
        std::lock_guard<std::recursive_mutex> lock(layerMutex());
        auto& root = theRoot();
        if (component == nullptr || !root)
            return;
        auto& components = root->components;
        // Compares addresses without following the given pointer, so one that is not in the root
        // is ignored.
        for (auto it = components.begin(); it != components.end(); ++it)
            if (it->get() == component)
            {
                components.erase(it);
                return;
            }
    }

    Eeml_Frame* eeml_FrameCreate(Eeml_Component* component, const char* name,
                                 Eerr_ErrorReport** err)
    {
        std::lock_guard<std::recursive_mutex> lock(layerMutex());
        if (component == nullptr || name == nullptr || *name == '\0')
        {
            fail(err, BAD_ARGUMENT, "A frame needs a component and a name");
            return nullptr;
        }
        // Names need to be unique only within their component; two components may both have a
        // frame of the same name.
        for (const auto& frame : component->frames)
            if (frame->name == name)
            {
                fail(err, NAME_TAKEN,
                     "Frame " + std::string(name) + " exists already in " + component->name);
                return nullptr;
            }
        auto frame = std::make_unique<Eeml_Frame>();
        frame->name = name;
        component->frames.push_back(std::move(frame));
        return component->frames.back().get();
    }

    Eeml_Part* eeml_PartCreate(Eeml_Frame* frame, const char* name, int type,
                               Eerr_ErrorReport** err)
    {
        std::lock_guard<std::recursive_mutex> lock(layerMutex());
        if (frame == nullptr || name == nullptr || *name == '\0')
        {
            fail(err, BAD_ARGUMENT, "A part needs a frame and a name");
            return nullptr;
        }
        for (const auto& part : frame->parts)
            if (part->name == name)
            {
                fail(err, NAME_TAKEN,
                     "Part " + std::string(name) + " exists already in " + frame->name);
                return nullptr;
            }
        auto part = std::make_unique<Eeml_PartData>();
        part->type = type;
        part->name = name;
        // A new number part shows zero at once, "0" for type 9 and "0.000000" for type 11, while a
        // text part starts empty.
        if (isNumberPart(type))
            part->text = displayNumber(type, 0.0);
        frame->parts.push_back(std::move(part));
        return frame->parts.back().get();
    }

    Eeml_Component* eeml_FindComponentInRoot(const char* name, Eerr_ErrorReport** err)
    {
        std::lock_guard<std::recursive_mutex> lock(layerMutex());
        auto& root = theRoot();
        if (!root)
        {
            fail(err, NO_ROOT, "No dialog root");
            return nullptr;
        }
        // A null name matches nothing and ends in the NOT_FOUND report below.
        for (const auto& component : root->components)
            if (name && component->name == name)
                return component.get();
        fail(err, NOT_FOUND,
             std::string("No component ") + (name ? name : "") + " in the dialog root");
        return nullptr;
    }

    Eeml_Frame* eeml_FindFrameInComponent(Eeml_Component* component, const char* name,
                                          Eerr_ErrorReport** err)
    {
        std::lock_guard<std::recursive_mutex> lock(layerMutex());
        // A null component counts as not found, so lookups can be chained without a check in
        // between. If the component lookup failed with the same err, its report stays and this one
        // is dropped.
        if (component != nullptr)
            for (const auto& frame : component->frames)
                if (name && frame->name == name)
                    return frame.get();
        fail(err, NOT_FOUND,
             std::string("No frame ") + (name ? name : "") + " in component " +
                 (component ? component->name : std::string()));
        return nullptr;
    }

    Eeml_Part* eeml_FrameFindPart(Eeml_Frame* frame, const char* name, Eerr_ErrorReport** err)
    {
        std::lock_guard<std::recursive_mutex> lock(layerMutex());
        if (frame != nullptr)
            for (const auto& part : frame->parts)
                if (name && part->name == name)
                    return part.get();
        fail(err, NOT_FOUND,
             std::string("No part ") + (name ? name : "") + " in frame " +
                 (frame ? frame->name : std::string()));
        return nullptr;
    }

    void eeml_NumberPartValueSet(Eeml_Part* part, double value, Eerr_ErrorReport** err)
    {
        std::lock_guard<std::recursive_mutex> lock(layerMutex());
        // The cast keeps a null pointer null, so the test can follow it.
        auto* data = static_cast<Eeml_PartData*>(part);
        if (data == nullptr)
        {
            fail(err, BAD_ARGUMENT, "No part");
            return;
        }
        // The type is checked before sensitivity, so an insensitive text part reports WRONG_TYPE.
        if (!isNumberPart(data->type))
        {
            fail(err, WRONG_TYPE, "Part " + data->name + " shows no number");
            return;
        }
        if (!data->sensitive)
        {
            fail(err, NOT_SENSITIVE, "Part " + data->name + " is not sensitive");
            return;
        }
        // Refuses NaN as well as the infinities; the part keeps its old value.
        if (!std::isfinite(value))
        {
            fail(err, BAD_ARGUMENT, "Part " + data->name + " cannot show an infinite number");
            return;
        }
        // Type 9 cuts towards zero instead of rounding: 2.9 is stored as 2 and -2.9 as -2. The
        // text is then made from the stored number, so both getters agree.
        data->number = data->type == EEML_PART_INTEGER ? std::trunc(value) : value;
        data->text = displayNumber(data->type, data->number);
    }

    void eeml_StringPartValueSet(Eeml_Part* part, const char* value, Eerr_ErrorReport** err)
    {
        std::lock_guard<std::recursive_mutex> lock(layerMutex());
        auto* data = static_cast<Eeml_PartData*>(part);
        if (data == nullptr || value == nullptr)
        {
            fail(err, BAD_ARGUMENT, "No part or no value");
            return;
        }
        // Number parts refuse even a text such as "5"; otherwise text and number could differ.
        if (isNumberPart(data->type))
        {
            fail(err, WRONG_TYPE, "Part " + data->name + " shows a number, not a text");
            return;
        }
        if (!data->sensitive)
        {
            fail(err, NOT_SENSITIVE, "Part " + data->name + " is not sensitive");
            return;
        }
        data->text = value;
    }

    double eeml_NumberPartValueGet(const Eeml_Part* part)
    {
        std::lock_guard<std::recursive_mutex> lock(layerMutex());
        // A null part and a text part both read as 0.0, so check the type first where the
        // difference matters.
        return part ? static_cast<const Eeml_PartData*>(part)->number : 0.0;
    }

    const char* eeml_StringPartValueGet(const Eeml_Part* part)
    {
        std::lock_guard<std::recursive_mutex> lock(layerMutex());
        // Points into the part's own string, so destroying the component ends it too. A null part
        // gives an empty text, not null.
        return part ? static_cast<const Eeml_PartData*>(part)->text.c_str() : "";
    }

    void eeml_PartSetSensitive(Eeml_Part* part, int sensitive)
    {
        std::lock_guard<std::recursive_mutex> lock(layerMutex());
        // Only the two value setters look at this flag; an insensitive part keeps its value and
        // can still be read.
        if (part)
            static_cast<Eeml_PartData*>(part)->sensitive = sensitive != 0;
    }
}
