#pragma once

// The dialog-component layer of the image-processing toolkit, in the toolkit's C style: one
// dialog root per process holding named components, each with named frames of named parts; a
// part has a type code and shows a number or a text. Error reports carry the failure of a call
// to its caller; printed reports and logged messages go to the sink that the host installs and
// nowhere else.
//
// Failing calls leave an error report in the variable passed as `err` (when that variable is
// still empty) and return null or nothing; the caller prints and deletes it.

#define EML_API __attribute__((visibility("default")))

extern "C"
{

    // Part type codes the program distinguishes: 9 shows a whole number, 11 a real number; every
    // other code shows a text.
    enum
    {
        EEML_PART_TEXT = 1,
        EEML_PART_INTEGER = 9,
        EEML_PART_REAL = 11
    };

    struct Eerr_ErrorReport
    {
        char* function;
        long code;
        int severity;
        char* message;
        // The report of the call whose failure led to this one; owned by this report.
        Eerr_ErrorReport* previous;
    };

    struct Eeml_Root;
    struct Eeml_Component;
    struct Eeml_Frame;

    // A part's record. The value lives in the layer; read it with the getters below.
    struct Eeml_Part
    {
        int type;
    };

    // Error reports. The message is formatted like printf. A null report variable is allowed.
    EML_API Eerr_ErrorReport* eerr_CreateErrorReport(const char* function, long code, int severity,
                                                     Eerr_ErrorReport* previous, const char* format,
                                                     ...) __attribute__((format(printf, 5, 6)));
    // Hands the report, and the chain of reports that led to it, to the message sink.
    EML_API void eerr_PrintErrorReport(const Eerr_ErrorReport* report, int flags, int options);
    // Frees the report and its chain and empties the variable.
    EML_API void eerr_DeleteErrorReportEx(Eerr_ErrorReport** report);

    // What reaches the host: a printed error report (kind 1, one message per report of the chain,
    // newest first) or a logged message (kind 2). The texts are UTF-8 and valid only during the
    // call.
    struct Esmg_Message
    {
        int kind;
        const char* function;
        long code;
        int severity;
        const char* text;
    };
    enum
    {
        ESMG_ERROR_REPORT = 1,
        ESMG_LOG = 2
    };
    typedef void (*Esmg_MessageSink)(void* userData, const Esmg_Message* message);

    // Installs the sink of the process and returns the previous one through the out-arguments (when
    // not null). Without a sink, messages are dropped: the layer never writes to the console.
    EML_API void esmg_SetMessageSink(Esmg_MessageSink sink, void* userData,
                                     Esmg_MessageSink* previousSink, void** previousUserData);
    // Logs a message formatted like printf; `err` may be null.
    EML_API void esmg_LogMessage(int flags, Eerr_ErrorReport** err, const char* format, ...)
        __attribute__((format(printf, 3, 4)));

    // The dialog root of the process; created when `create` is not 0, otherwise null until then.
    EML_API Eeml_Root* eeml_GetTheRoot(int create);

    // Registers a new component in the root; fails when the name is taken or empty.
    EML_API Eeml_Component* eeml_ComponentCreate(Eeml_Root* root, const char* name,
                                                 Eerr_ErrorReport** err);
    // Removes the component with its frames and parts; null is allowed.
    EML_API void eeml_ComponentDestroy(Eeml_Component* component);
    EML_API Eeml_Frame* eeml_FrameCreate(Eeml_Component* component, const char* name,
                                         Eerr_ErrorReport** err);
    EML_API Eeml_Part* eeml_PartCreate(Eeml_Frame* frame, const char* name, int type,
                                       Eerr_ErrorReport** err);

    EML_API Eeml_Component* eeml_FindComponentInRoot(const char* name, Eerr_ErrorReport** err);
    EML_API Eeml_Frame* eeml_FindFrameInComponent(Eeml_Component* component, const char* name,
                                                  Eerr_ErrorReport** err);
    EML_API Eeml_Part* eeml_FrameFindPart(Eeml_Frame* frame, const char* name,
                                          Eerr_ErrorReport** err);

    // A number part (types 9 and 11) takes a number: type 9 keeps its whole part. A text part takes
    // a text. The other way round fails, as does a part that is not sensitive.
    EML_API void eeml_NumberPartValueSet(Eeml_Part* part, double value, Eerr_ErrorReport** err);
    EML_API void eeml_StringPartValueSet(Eeml_Part* part, const char* value,
                                         Eerr_ErrorReport** err);
    EML_API double eeml_NumberPartValueGet(const Eeml_Part* part);
    // The text a part shows: its text, or its number as the part displays it ("2", "350.000000").
    // Owned by the part, valid until its value changes.
    EML_API const char* eeml_StringPartValueGet(const Eeml_Part* part);
    // An insensitive part refuses new values.
    EML_API void eeml_PartSetSensitive(Eeml_Part* part, int sensitive);
}
