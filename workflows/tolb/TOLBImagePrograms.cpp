/*
 * Wraps the query and resample programs of the batch library and declares the settings that go
 * with them. declareResampleSettings runs a query program while the settings are being declared,
 * so that the methods it offers become the allowed values. runResample creates, connects and runs
 * one program per call and turns the outcome into protocol lines. The functions keep no state
 * between calls, and a ProgramHandle releases its program when it goes out of scope.
 */
#include "TOLBImagePrograms.h"

#include "core/ConnectionParameterHelper.h"
#include "imgjobs/BatchProgram.h"
#include "imgjobs/BatchProgramFactory.h"
#include "utilities/FileSystem.h"
#include "utilities/NumberText.h"
#include "utilities/ProtocolProxy.h"
#include "utilities/StringHelpers.h"
#include "utilities/Translation.h"
#include "utilities/Validator.h"


namespace ORVANE
{
namespace TOLB
{
using UTILITIES::String;
using UTILITIES::StringList;

const char* const GEOCODING_STATUS = "Geokodierung wird durchgeführt...";

// The message has to arrive untranslated and with {1} still in it, because the translation is
// looked up before the argument goes in.
String formatMessage(const char* message, const String& argument)
{
    return (UTILITIES::Format(UTILITIES::translate(message)) % argument).str();
}

// Whatever the user's locale: the programs and the database read the numbers with a point.
std::string sixDecimals(double value) { return UTILITIES::fixedText(value, 6); }

std::set<String> filesOfImage(const UTILITIES::FileName& image)
{
    // For "map.tif" the pattern is "map.*", which finds "map.tif" and "map.tfw" but not
    // "map_1.tif".
    StringList entries;
    UTILITIES::listDirectory(entries, image.getDirectory(), image.getBaseName() + UTXT(".*"));
    std::set<String> files;
    // The pattern matches names only, so a folder called "map.old" would be listed too; the test
    // drops it.
    for (const String& entry : entries)
        if (UTILITIES::fileExists(entry))
            files.insert(entry);
    return files;
}

void declareProjectDatabaseGroup(UTILITIES::Settings& settings)
{
    const UTILITIES::String group = UTXT("Project_DB_ParameterGroup");
    const UTILITIES::String database = UTXT("Projektdatenbank-Verbindung");
    settings.addItem(group, 200, UTXT("DB Parameter"), database,
                     UTXT("Verbindungsparameter für die Projekt-Datenbank."), false, false, false,
                     UTILITIES::createValidator(UTILITIES::Validator::STRING_TYPE, false,
                                                {database}));
    ConnectionParameterHelper().declareDBParameterGroup(settings, 201, group, database);
}

void declareResampleSettings(UTILITIES::Settings& settings)
{
    using UTILITIES::Validator;
    // Stays empty when the program is missing, when its run fails or when its result lacks the
    // entry; these cases then end alike, without the method item.
    StringList methods;
    if (ProgramHandle query = createProgram("queryImagine"))
        if (query->runProgram({{"getInterpolationMethods", ""}}))
        {
            // The methods arrive in one text joined by "#": "A#B" becomes two allowed values with
            // "A" as the default.
            const auto result = query->getResult();
            const auto found = result.find("interpolationMethods");
            if (found != result.end() && !found->second.empty())
                UTILITIES::split(UTILITIES::narrowToWide(found->second), methods, UTXT("#"));
        }
    if (!methods.empty())
        settings.addItem(UTXT("interpolationMethod"), 403, UTXT("Interpolation Method"),
                         methods.front(), UTXT("Select interpolation method."), true, false, false,
                         UTILITIES::createValidator(Validator::STRING_TYPE, false, methods));
    settings.addItem(
        UTXT("EPSGCode"), 404, UTXT("epsg code"), UTXT("31468"),
        UTXT("The epsg code used for the resampling."), true, false, false,
        UTILITIES::createValidator(Validator::INTEGER_TYPE, false, {UTXT("0"), UTXT("100000")}));
}

bool runResample(const std::map<std::string, std::string>& parameters, const String& outputImage,
                 UTILITIES::Protocol& protocol, UTILITIES::ProgressHandler* progress)
{
    ProgramHandle program = createProgram("resampleProgram");
    if (!program)
    {
        protocol.writeLine(UTILITIES::translate("Komponente zur Geokodierung der Bilddaten konnte "
                                                "nicht initialisiert werden."),
                           UTILITIES::Protocol::NORMAL_OUTPUT);
        return false;
    }
    // Protocol and progress handler have to be in place before runProgram, or the messages of the
    // run would not reach the caller.
    program->setProtocol(new UTILITIES::ProtocolProxy(&protocol));
    program->setProgressHandler(progress);
    const bool done = program->runProgram(parameters);
    if (done)
        protocol.writeLine(
            (UTILITIES::Format(UTILITIES::translate("Geokodiertes Bild {1} erstellt.")) %
             outputImage)
                .str(),
            UTILITIES::Protocol::EXTENDED_OUTPUT);
    else
        protocol.writeLine((UTILITIES::Format(UTILITIES::translate(
                                "Geokodierung des Bildes {1} fehlgeschlagen.")) %
                            outputImage)
                               .str(),
                           UTILITIES::Protocol::NORMAL_OUTPUT);
    return done;
}
} // namespace TOLB
} // namespace ORVANE
