#pragma once

#include "core/Exporter.h"
#include "utilities/FileName.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ORVANE
{
// Runs user-configured programs for every exported record. Each batch command has a program, a
// Python script with placeholders (${name} or ${name.TYPE.ATTRIBUTE[.UNIT]}) that collects the
// command lines in "cmd", a batch type ("Extern" or "IMAGINE") and a folder filter. The
// placeholders' values are bound as Python variables before every run of a script; they are
// never pasted into the script text. Command lines are split like Windows command lines and run
// without a shell.
class ExporterBatch : public Exporter
{
public:
    static const UTILITIES::String TYPE_KEY; // "Batchbefehl"

    static const UTILITIES::String BATCHEXPORTER;
    static const UTILITIES::String BATCH_COMMAND;
    static const UTILITIES::String BATCH_PARAMETERS;
    static const UTILITIES::String BATCH_TYPE;
    static const UTILITIES::String DIR_FILTER;
    static const UTILITIES::String BATCHCOMMAND_TITLE;
    // Separator of the entries of the five command lists.
    static const UTILITIES::String LIST_SEPARATOR; // "§§§"

    static const UTILITIES::String TYPE_IMAGINE; // "IMAGINE"
    static const UTILITIES::String TYPE_EXTERN;  // "Extern"

    class HandlerRegistry;

    // Turns a record value into the text of a placeholder.
    class TYPEHandler : public UTILITIES::ErrorHandler
    {
    public:
        virtual ~TYPEHandler() = default;
        virtual bool parse(const UTILITIES::StringList& parts);
        virtual void setValue(const UTILITIES::String& value);
        virtual UTILITIES::String getText(const UTILITIES::StringList& parts);
        virtual bool isValid() const { return true; }
        virtual bool matches(const UTILITIES::StringList& parts) const;

        const UTILITIES::String& getName() const { return m_name; }
        const UTILITIES::String& getValue() const { return m_value; }

    protected:
        UTILITIES::String m_name;
        UTILITIES::String m_value;
    };

    // The value itself.
    class BasicHandler : public TYPEHandler
    {
    public:
        UTILITIES::String getText(const UTILITIES::StringList& parts) override;
        bool matches(const UTILITIES::StringList& parts) const override;
    };

    // Parts of the file path the value holds, and the file's size.
    class FileHandler : public TYPEHandler
    {
    public:
        bool parse(const UTILITIES::StringList& parts) override;
        void setValue(const UTILITIES::String& value) override;
        UTILITIES::String getText(const UTILITIES::StringList& parts) override;

    private:
        UTILITIES::FileName m_fileName;
        bool m_sizeKnown = false;
        std::uint64_t m_size = 0;
    };

    // Properties of the image the value names, read through "getImageProperties" when the value
    // changes.
    class ImageHandler : public TYPEHandler
    {
    public:
        static const UTILITIES::StringList ATTRIBUTES;

        ImageHandler();
        bool parse(const UTILITIES::StringList& parts) override;
        // An image that cannot be read leaves every attribute empty and the reason in the error
        // text (isValid() false), so no value of an earlier image is taken for it.
        void setValue(const UTILITIES::String& value) override;
        UTILITIES::String getText(const UTILITIES::StringList& parts) override;
        bool isValid() const override { return getErrorMessage().empty(); }

    private:
        bool m_read = false;
        std::map<UTILITIES::String, UTILITIES::String> m_attributes;
    };

    // A placeholder of a command's script.
    struct Placeholder
    {
        UTILITIES::String text; // "${" + inner text + "}"
        UTILITIES::StringList parts;
        TYPEHandler* handler = nullptr;
    };

    // The entries of the folder the value names; nested placeholders give each entry's texts.
    class DirectoryHandler : public TYPEHandler
    {
    public:
        DirectoryHandler();
        ~DirectoryHandler() override;
        bool parse(const UTILITIES::StringList& parts) override;
        UTILITIES::String getText(const UTILITIES::StringList& parts) override;
        bool matches(const UTILITIES::StringList&) const override { return true; }

        static UTILITIES::String joinParts(const UTILITIES::StringList& parts);

        HandlerRegistry& getRegistry() { return *m_registry; }
        bool isRecursive() const { return m_recursive; }

    private:
        std::unique_ptr<HandlerRegistry> m_registry;
        std::map<UTILITIES::String, unsigned int> m_keyIndex;
        std::vector<Placeholder> m_placeholders;
        bool m_recursive = false;
    };

    // The handlers of one command, or of one directory handler.
    class HandlerRegistry
    {
    public:
        HandlerRegistry() = default;
        HandlerRegistry(const HandlerRegistry&) = delete;
        HandlerRegistry& operator=(const HandlerRegistry&) = delete;

        // The handler for the type word; null when the word is unknown or the parts do not fit.
        TYPEHandler* handlerFor(const UTILITIES::String& typeWord,
                                const UTILITIES::StringList& parts);
        // Gives value to every handler of the list (not to the directory or EMPTY handler).
        void setValues(const UTILITIES::String& value);

        DirectoryHandler* getDirectoryHandler() const { return m_directory.get(); }

    private:
        std::unique_ptr<DirectoryHandler> m_directory;
        std::unique_ptr<BasicHandler> m_empty;
        std::vector<std::unique_ptr<TYPEHandler>> m_handlers;
    };

    // One piece of a rewritten script: text as it stands, or the place of a placeholder's value.
    struct ScriptPiece
    {
        enum Kind
        {
            TEXT,       // text as written
            FIELD,      // inside a literal turned f-string: "{variable}"
            EXPRESSION, // outside literals: the variable, as int or float for decimal numbers
        };
        Kind kind = TEXT;
        UTILITIES::String text; // TEXT: the text; otherwise the variable's name
        std::size_t placeholder = 0;
    };

    struct BatchCommand
    {
        HandlerRegistry registry;
        // Why the script's placeholders cannot be read; each record of the command fails with it.
        UTILITIES::StringList parseErrors;
        std::vector<Placeholder> placeholders;
        UTILITIES::StringList filePatterns;
        UTILITIES::String workingScript;
        UTILITIES::String scriptTemplate;
        UTILITIES::String program;
        UTILITIES::String batchType;
        // The template rewritten so that it reads the placeholders' values from variables.
        std::vector<ScriptPiece> pieces;
        // The names of those variables as the script host takes them (UTF-8), one a placeholder.
        std::vector<std::string> variableNames;
        // How workingScript reads each placeholder's value (as text, int or float): a record
        // whose values read the same way runs the same script.
        std::vector<unsigned char> valueKinds;
        bool scriptPrepared = false;
    };

    // The five settings of the command list, split at LIST_SEPARATOR.
    struct CommandLists
    {
        UTILITIES::StringList titles;
        UTILITIES::StringList commands;
        UTILITIES::StringList parameters;
        UTILITIES::StringList types;
        UTILITIES::StringList filters;
        // Every list has one entry per title.
        bool isConsistent() const;
    };

    ExporterBatch();
    ~ExporterBatch() override;

    // Reads the five lists. The number of commands is the number of titles: with a single title,
    // an empty text in another list is that command's one empty entry (a lone command's empty
    // script or filter would otherwise be lost).
    static CommandLists decodeCommandLists(UTILITIES::Settings& settings);
    // The entries joined by LIST_SEPARATOR, none after the last; no entries give the empty text.
    static UTILITIES::String joinCommandList(const UTILITIES::StringList& entries);

    static Exporter* createInstance();

    // "IMAGINE" while the image-processing environment is available, then "Extern".
    static UTILITIES::StringList getBatchTypes();

    void setSettings(const UTILITIES::Settings& settings) override;
    void reset() override;
    // False when the settings gave no consistent command list.
    bool initExport(const UTILITIES::StringList& headerLines) override;
    bool exportDataSet(const UTILITIES::StringList& columnNames, const Record& record) override;
    // Image placeholders and "IMAGINE" commands run the toolkit's programs.
    bool needsImagingToolkit() const override { return true; }

    // The commands as the settings built them.
    const std::vector<std::unique_ptr<BatchCommand>>& getCommands() const { return m_commands; }

    // Finds the placeholders of the template and rewrites it for the command at index; false
    // (with the message in the protocol) when the template cannot be rewritten.
    bool parsePlaceholders(const UTILITIES::String& scriptTemplate, std::size_t index);

    // The entries of the command's folder; false when the command has no directory handler (a
    // single empty entry then).
    static bool listDirectoryEntries(const BatchCommand& command, UTILITIES::StringList& entries);

    // The variable that carries the value of placeholder index into the scripts.
    static UTILITIES::String valueVariableName(std::size_t index);

private:
    void declareExportElements();
    void writeLine(const UTILITIES::String& text);
    // Makes the command's workingScript read the values whose texts are given; the script of
    // the record before stays when they read the same way.
    static void prepareScript(BatchCommand& command, const UTILITIES::StringList& texts);
    // Runs the command's program with one collected command line.
    bool runCommandLine(const BatchCommand& command, const UTILITIES::String& line);

    std::vector<std::unique_ptr<BatchCommand>> m_commands;
    std::map<UTILITIES::String, UTILITIES::String> m_placeholderNames;
    bool m_settingsConsistent = true;
};
} // namespace ORVANE
