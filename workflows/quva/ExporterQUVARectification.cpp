/*
 * Rectifies scanned images, one per record, by running a polynomial resampling program on the
 * control points stored beside each scan. initExport has to run first: it clears up after
 * interrupted runs, makes the program and indexes the scans below the source folder by base name.
 * exportDataSet then finds its scan in that index, reads the control points, runs the program and
 * writes a text file with bounding box and scale beside the result. A journal on disk covers the
 * time until that text file stands, so that a later initExport can tell an unfinished image from a
 * finished one. finishExport releases the program.
 */
#include "ExporterQUVARectification.h"

#include "ExporterQUVAProcessing.h"
#include "ProcessJournal.h"
#include "exporters/ImagineChoices.h"
#include "imgjobs/BatchProgram.h"
#include "imgjobs/BatchProgramFactory.h"
#include "utilities/FileSystem.h"
#include "utilities/JsonHelpers.h"
#include "utilities/NumberText.h"
#include "utilities/ProtocolProxy.h"
#include "utilities/StringHelpers.h"
#include "utilities/TemporaryFile.h"
#include "utilities/Validator.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sys/stat.h>

namespace ORVANE
{
using UTILITIES::FileName;
using UTILITIES::Point2D;
using UTILITIES::Protocol;
using UTILITIES::String;
using UTILITIES::StringList;

const String ExporterQUVARectification::TYPE_KEY = UTXT("Veska Polynomentzerrung");

namespace
{
constexpr unsigned int NORMAL = Protocol::NORMAL_OUTPUT;
constexpr unsigned int EXTENDED = Protocol::EXTENDED_OUTPUT;

// Record column with the scan's base name, without folder or extension; exportDataSet uses it as
// the key into m_imageFiles.
const String BILDDATEI = UTXT("Bilddatei");
const String MASSSTAB = UTXT("Maßstab");
const String SOURCE_FILE = UTXT("sourceFile");
const String OUTPUT_DATA_DIRECTORY = UTXT("OutputDataDirectory");
// The value may hold several extensions separated by commas; initExport makes a search pattern of
// each.
const String INPUT_FILE_FORMAT = UTXT("inputFileFormat");
const String OUTPUT_FILE_FORMAT = UTXT("outputFileFormat");
const String JP2_COMPRESSION_FACTOR = UTXT("JP2CompressionFactor");
const String INTERPOLATION_METHOD = UTXT("interpolationMethod");
const String PROCESS_TIMEOUT = UTXT("Process_TimeOut");
const String DELETE_INPUT_IMAGES = UTXT("DeleteInputImages");
const String EPSG_CODE = UTXT("EPSGCode");

// Serves both as the element to ask for and as the key of the answer in the program's results, so
// both uses have to keep the same text.
const char* const COMPRESSION_RATIO = "greyscale_compression_ratio";
// The journals of the images being written, below the user's settings folder.
const String JOURNALS = UTXT("Polynomentzerrung");
const char* const ACTIVE_FOOTPRINT = "activeFootprint";
// More points than any table of one scan holds; a larger count is a damaged file, not a list to
// reserve memory for.
constexpr int MAX_CONTROL_POINTS = 10000;

std::string narrow(const String& text) { return UTILITIES::wideToNarrow(text); }
String wide(const std::string& text) { return UTILITIES::narrowToWide(text); }

// Fixed notation with four decimals, whatever the user's locale: the programs read it so.
std::string fourDecimals(double value) { return UTILITIES::fixedText(value, 4); }

// A number of the table, written with a point whatever the user's locale.
bool readNumber(const std::string& text, double& value)
{
    return UTILITIES::readWholeNumber(text, value);
}

// Whether file a was last changed after file b (both exist).
bool changedAfter(const String& a, const String& b)
{
    struct stat first
    {
    };
    struct stat second
    {
    };
    // If either status cannot be read the answer is false, and removeAbandonedImages then keeps an
    // image whose text file exists.
    if (!UTILITIES::getFileStatus(a, first) || !UTILITIES::getFileStatus(b, second))
        return false;
    // Nanoseconds decide only when the seconds are equal: 10 s and 900 ns is older than 11 s and
    // 100 ns although its nanosecond part is larger. Equal times count as not changed after.
    return first.st_mtim.tv_sec != second.st_mtim.tv_sec
               ? first.st_mtim.tv_sec > second.st_mtim.tv_sec
               : first.st_mtim.tv_nsec > second.st_mtim.tv_nsec;
}

// A line of the table without the carriage return of a file written on Windows.
bool readLine(std::istream& stream, std::string& line)
{
    if (!std::getline(stream, line))
        return false;
    // The carriage return would otherwise stay attached to the last number of a row. An empty line
    // still counts as a line that was read.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return true;
}
} // namespace

ExporterQUVARectification::ExporterQUVARectification()
    : Exporter(TYPE_KEY, TYPE_KEY, &ExporterQUVARectification::create)
{
    using UTILITIES::Validator;
    declareExportElement(BILDDATEI, UTILITIES::createValidator(Validator::STRING_TYPE, false, {}),
                         false);
    declareExportElement(MASSSTAB, UTILITIES::createValidator(Validator::DOUBLE_TYPE, false, {}),
                         false);

    const auto item = [this](const String& key, int number, const char* label,
                             const String& defaultValue, const char* description, bool hidden,
                             const String& type, bool optional, const StringList& properties)
    {
        m_settings.addItem(key, number, wide(label), defaultValue, wide(description), hidden, false,
                           false, UTILITIES::createValidator(type, optional, properties));
    };
    item(OUTPUT_DATA_DIRECTORY, 200, "output data directory", String(),
         "Select root direcory for output data.", false, Validator::PATH_TYPE, true,
         {UTXT("false"), UTXT("true"), UTXT("true")});
    item(INPUT_FILE_FORMAT, 201, "Format Input Data", UTXT("jpg"), "Select format of input data.",
         false, Validator::STRING_TYPE, true,
         {UTXT("jp2"), UTXT("jpg"), UTXT("tif"), UTXT("jpg,jp2,tif")});
    item(OUTPUT_FILE_FORMAT, 202, "Format Outpu Data", UTXT("jp2"), "Select format of output data.",
         false, Validator::STRING_TYPE, true, {UTXT("jp2"), UTXT("tif"), UTXT("img")});
    item(JP2_COMPRESSION_FACTOR, 203, "JP2 Compression factor", UTXT("2"),
         "Compression factor to use when creating JPG200 image file.", false,
         Validator::INTEGER_TYPE, false, {UTXT("1"), UTXT("200")});
    // Only the methods the image-processing library offers; none, no item.
    const auto lists = queryImagineChoices();
    const auto methods = lists.find("interpolationMethods");
    // The first method offered becomes the default, so front() depends on the check that the list
    // is not empty.
    if (methods != lists.end() && !methods->second.empty())
        item(INTERPOLATION_METHOD, 400, "Interpolation Method", methods->second.front(),
             "Select interpolation method.", false, Validator::STRING_TYPE, false, methods->second);
    item(PROCESS_TIMEOUT, 2000, "Prozess Timout [sec]", UTXT("1800"),
         "Timeout nachdem ein laufender Prozess automatisch beendet wird.", true,
         Validator::INTEGER_TYPE, false, {UTXT("1"), UTILITIES::toString(INT_MAX)});
    item(DELETE_INPUT_IMAGES, 2001, "Delete input images", UTXT("false"),
         "Delete input images when processing was successful?", false, Validator::BOOLEAN_TYPE,
         false, {});
    item(EPSG_CODE, 2002, "epsg code", UTXT("25832"), "The epsg code used for the resampling.",
         true, Validator::INTEGER_TYPE, false, {UTXT("0"), UTXT("100000")});

    // The source folder is dynamic data and not one of the settings, so it is read through
    // m_dynamicData and not through setting(). initExport searches it for scans, and exportDataSet
    // names it in the message about a scan that was not found.
    m_dynamicData.declare(
        SOURCE_FILE, 100, UTXT("Verzeichnis mit JPG-Bilddaten"),
        UTXT("Verzeichnis mit den originalen JPG-Bilddaten fuer die Verarbeitung."), false,
        String(), UTILITIES::createValidator(Validator::STRING_TYPE, false, {}));
}

ExporterQUVARectification::~ExporterQUVARectification() = default;

Exporter* ExporterQUVARectification::create() { return new ExporterQUVARectification(); }

String ExporterQUVARectification::setting(const String& key) const
{
    // getValue is called on a non-const Settings; the cast lets this const method, and whoever
    // holds only a const exporter, read a value.
    return const_cast<UTILITIES::Settings&>(m_settings).getValue(key);
}

// Takes the number in front of the first blank that follows it: " 12 points" gives 12, and the
// rest of the line is ignored. An empty line, a line of blanks and a line without a blank after
// its first word return false, so "12" alone is refused. value changes only when the result is
// true.
bool ExporterQUVARectification::parseLeadingInteger(const std::string& line, int& value)
{
    const std::size_t start = line.find_first_not_of(' ');
    if (start == std::string::npos)
        return false;
    const std::size_t blank = line.find(' ', start);
    if (blank == std::string::npos)
        return false;
    const std::string token = line.substr(start, blank - start);
    // strtol reports an overflow through errno but does not reset it on success, so an old ERANGE
    // would make a good number fail. The comparison with the int limits catches what fits a 64-bit
    // long but not an int, such as 3000000000.
    errno = 0;
    const long number = std::strtol(token.c_str(), nullptr, 10);
    if (errno == ERANGE || number > INT_MAX || number < INT_MIN)
        return false;
    value = static_cast<int>(number);
    return true;
}

// Splits at runs of blanks and tabs, so the columns of the table may be aligned freely: two
// numbers with three blanks between them give two fields, and separators at either end give no
// empty ones. fields is emptied first, which lets readGcpFile use one vector for all its rows.
void ExporterQUVARectification::splitGcpLine(const std::string& line,
                                             std::vector<std::string>& fields)
{
    fields.clear();
    std::size_t position = 0;
    while (position < line.size())
    {
        const std::size_t start = line.find_first_not_of(" \t", position);
        if (start == std::string::npos)
            break;
        const std::size_t end = line.find_first_of(" \t", start);
        // The last field may have no separator behind it: npos as the length takes the rest of the
        // line, and position is then set to the line's size, which ends the loop.
        fields.push_back(line.substr(start, end == std::string::npos ? end : end - start));
        position = end == std::string::npos ? line.size() : end;
    }
}

// The table starts with a line that begins with the number of points. That many rows of four
// numbers follow, x and y in the input and then x and y in the reference, and after them a line
// that begins with the polynomial order. Lines beyond that are not read. When the result is false,
// points may hold the rows read so far and zero or default entries, so callers may use points and
// order only after true.
bool ExporterQUVARectification::readGcpFile(const FileName& file, std::vector<GcpPair>& points,
                                            int& order)
{
    points.clear();
    std::ifstream stream(narrow(file.getFullPath()));
    if (!stream.is_open())
        return false;
    std::string line;
    int count = 0;
    if (!readLine(stream, line))
        return false;
    // Editors on Windows start a UTF-8 table with a byte-order mark.
    if (line.rfind("\xEF\xBB\xBF", 0) == 0)
        line.erase(0, 3);
    if (!parseLeadingInteger(line, count))
        return false;
    // The check has to come before the resize, because a negative count turned into size_t would
    // ask for an enormous vector.
    if (count < 0 || count > MAX_CONTROL_POINTS)
        return false;
    points.resize(static_cast<std::size_t>(count));
    std::vector<std::string> fields;
    for (GcpPair& point : points)
    {
        if (!readLine(stream, line))
            return false;
        splitGcpLine(line, fields);
        double v[4] = {};
        // Exactly four fields are required: a row with a point number in front has five and makes
        // the whole table fail, as does a blank line between rows.
        if (fields.size() != 4)
            return false;
        for (std::size_t i = 0; i < 4; ++i)
            if (!readNumber(fields[i], v[i]))
                return false;
        point.input = Point2D(v[0], v[1]);
        point.reference = Point2D(v[2], v[3]);
    }
    // Nothing marks the order line, so the count alone tells where it stands: with 4 points it is
    // the sixth line, after the count and four rows. A table that ends before it is refused.
    return readLine(stream, line) && parseLeadingInteger(line, order);
}

// Brings the stored JPEG 2000 compression ratio into line with the user's factor: reads it,
// compares, and writes only when they differ. If the settings program cannot be made, the ratio
// stays as it is and the result is true. A read that fails returns false, which keeps initExport
// from indexing the scans; a read that succeeds without delivering the value is written to the
// protocol but still returns true.
bool ExporterQUVARectification::prepareCompressionRatio()
{
    const IMGJOBS::BatchProgramHandle settings = IMGJOBS::makeBatchProgram("imagineSettings");
    if (!settings)
        return true;
    const String failed =
        UTXT("Komponente zum Auslesen der JP2000 preferences konnte nicht initialisiert werden.");
    bool result = true;
    IMGJOBS::BatchProgram::ParameterMap parameters = {{"operation", "get"},
                                                      {"pdfName", "ej2k"},
                                                      {"elementName", COMPRESSION_RATIO},
                                                      {"type", "number"}};
    settings->setProtocol(new UTILITIES::ProtocolProxy(m_protocol));
    if (!settings->runProgram(parameters))
    {
        result = false;
        writeProtocol(failed, NORMAL);
    }
    else
    {
        const String wanted = setting(JP2_COMPRESSION_FACTOR);
        const auto results = settings->getResult();
        const auto found = results.find(COMPRESSION_RATIO);
        if (found == results.end())
            writeProtocol(failed, NORMAL);
        else if (std::fabs(UTILITIES::toDouble(wide(found->second)) -
                           static_cast<double>(UTILITIES::toInt(wanted))) > 0.00001)
        {
            // The map still holds the names used for reading, so only the operation and the value
            // have to be put in. A stored 10 against a wanted 2 differs by 8 and is replaced; a
            // stored 2.0 lies within the tolerance and this step is not reached.
            parameters["operation"] = "set";
            parameters["value"] = narrow(wanted);
            settings->setProtocol(new UTILITIES::ProtocolProxy(m_protocol));
            settings->runProgram(parameters);
        }
    }
    return result;
}

// Works through the journals that findAbandoned reports. An image is deleted only if its text file
// is missing or older; a pair whose text is at least as new as the image counts as finished and
// stays. The journal itself is removed in every case, also when it cannot be read, so that later
// runs do not meet it again.
void ExporterQUVARectification::removeAbandonedImages()
{
    for (const String& path : ProcessJournal(JOURNALS).findAbandoned())
    {
        Json::Value journal;
        if (ProcessJournal::read(path, journal))
        {
            const String image = UTILITIES::jsonToString(journal["image"]);
            const String text = UTILITIES::jsonToString(journal["text"]);
            // The text file is written after the image: one that is missing or older than the
            // image describes no image of this run.
            if (UTILITIES::fileExists(image) &&
                (!UTILITIES::fileExists(text) || changedAfter(image, text)))
            {
                UTILITIES::removeFile(image);
                UTILITIES::removeFile(text);
                writeProtocol(UTXT("Die Bilddatei ") + image +
                                  UTXT(" einer abgebrochenen Rektifizierung wurde ohne ihre "
                                       "Textdatei gefunden und entfernt."),
                              NORMAL);
            }
        }
        UTILITIES::removeFile(path);
    }
}

// A failing step clears result but does not return at once, so one call can report several
// problems. The output folder's existence is checked only while everything before it went well,
// and the scans are indexed only when no step failed. Abandoned images are dealt with at the
// start, before this run can write an image to the same path.
bool ExporterQUVARectification::initExport(const StringList&)
{
    removeAbandonedImages();
    bool result = prepareCompressionRatio();
    m_resampleProgram = IMGJOBS::makeBatchProgram("resampleProgram");
    if (!m_resampleProgram)
    {
        result = false;
        writeProtocol(
            UTXT("Komponente zum Rektifizieren der Bilddaten konnte nicht initialisiert werden."),
            NORMAL);
    }
    const String output = setting(OUTPUT_DATA_DIRECTORY);
    if (output.empty())
    {
        result = false;
        writeProtocol(UTXT("Kein Verzeichnis für Ergebnisdaten angegeben!"), NORMAL);
    }
    if (result && !UTILITIES::directoryExists(output))
    {
        result = false;
        writeProtocol(UTXT("Verzeichnis für Ergebnisdaten existiert nicht!"), NORMAL);
    }
    if (result)
    {
        writeProtocol(UTXT("Verzeichnis für Ergebnisdaten: ") + output, EXTENDED);
        // Without this, a second call with another source folder would still find the scans of the
        // first.
        m_imageFiles.clear();
        const String root = m_dynamicData.getFirstValue(SOURCE_FILE);
        StringList extensions;
        // "jpg,jp2,tif" becomes the patterns "*.jpg", "*.jp2" and "*.tif", which are searched for
        // together.
        UTILITIES::split(setting(INPUT_FILE_FORMAT), extensions, UTXT(","));
        StringList patterns;
        for (const String& extension : extensions)
            patterns.push_back(UTXT("*.") + extension);
        StringList files;
        UTILITIES::listFilesRecursive(files, root, patterns);
        // A later scan of the same name replaces an earlier one.
        for (const String& path : files)
        {
            const FileName file(path);
            // The key has neither folder nor extension, so 123.jpg in one sub-folder and 123.tif
            // in another compete for the same entry.
            m_imageFiles[file.getBaseName()] = file;
        }
    }
    return result;
}

// The text file has the image's path with the extension txt. It holds a line boundingBox= with the
// footprint as the program delivered it and a line scale= with the record's text unchanged, so a
// scale of 5000 gives "scale=5000".
bool ExporterQUVARectification::writeRectificationTextFile(const FileName& output,
                                                           const std::string& footprint,
                                                           const String& scale)
{
    FileName text = output;
    text.setExtension(UTXT("txt"));
    std::string content = "boundingBox=" + footprint;
    // The footprint may already end with a line break; one is added only where it is missing, so
    // that scale= starts a new line and no empty line comes between.
    if (content.empty() || content.back() != '\n')
        content += '\n';
    content += "scale=" + narrow(scale) + "\n";
    if (UTILITIES::replaceFile(text.getFullPath(), content))
        return true;
    // The reason is fetched before anything is written to the protocol, since that output could
    // itself change errno.
    const String reason = wide(UTILITIES::describeSystemError(errno));
    writeProtocol(UTXT("Die Textdatei ") + text.getFullPath() +
                      UTXT(" konnte nicht geschrieben werden."),
                  NORMAL);
    writeProtocol(UTXT("Fehlermeldung: ") + reason, NORMAL);
    return false;
}

// Processes the scan of one record; false means the record failed. ok carries the state: after the
// first failure the remaining checks and the program run are skipped, while the file names in
// between are still derived but not used. Failures up to and including the program run share the
// closing message about the scan, after their own if they wrote one; a missing footprint and an
// unwritten text file come later and return separately.
bool ExporterQUVARectification::exportDataSet(const StringList&, const Record& record)
{
    String name;
    String scale;
    FileName image;
    bool ok = getValue(name, BILDDATEI, record) && getValue(scale, MASSSTAB, record);
    const String root = m_dynamicData.getFirstValue(SOURCE_FILE);
    if (ok)
    {
        const auto found = m_imageFiles.find(name);
        if (found == m_imageFiles.end())
        {
            ok = false;
            writeProtocol(UTXT("Die Bilddatei ") + name + UTXT(".") + setting(INPUT_FILE_FORMAT) +
                              UTXT(" kann nicht im Verzeichnis ") + root +
                              UTXT(" oder einem der Unterverzeichnisse gefunden werden."),
                          NORMAL);
        }
        else
            image = found->second;
    }
    FileName worldFile = image;
    worldFile.setExtension(UTXT("jgw"));
    // The world file is not among the parameters handed to the program, so its presence beside the
    // scan, under the same base name, is checked here before any work is done.
    if (ok && !UTILITIES::fileExists(worldFile.getFullPath()))
    {
        ok = false;
        writeProtocol(UTXT("Die JGW-Date ") + worldFile.getFileName() +
                          UTXT(" existiert nicht im Verzeichnis ") + worldFile.getDirectory() +
                          UTXT("."),
                      NORMAL);
    }
    FileName linkTable = image;
    // The table lies beside the scan and carries the name as the record gives it: for 123 it is
    // 123_linktab.txt, without the zeros that the output name gets.
    linkTable.setBaseName(name + UTXT("_linktab"));
    linkTable.setExtension(UTXT("txt"));
    std::vector<GcpPair> points;
    int order = 0;
    if (ok)
    {
        if (!UTILITIES::fileExists(linkTable.getFullPath()))
        {
            ok = false;
            writeProtocol(
                UTXT("Die Textdatei ") + linkTable.getFileName() +
                    UTXT(" mit den Passpunktkoordinaten existiert nicht im Verzeichnis ") +
                    linkTable.getDirectory() + UTXT("."),
                NORMAL);
        }
        else if (!readGcpFile(linkTable, points, order))
        {
            ok = false;
            writeProtocol(UTXT("Fehler beim Lesen der Passpunktkoordinatendatei ") +
                              linkTable.getFullPath() + UTXT("."),
                          NORMAL);
        }
        else if (points.size() < 4)
        {
            ok = false;
            writeProtocol(UTXT("Fehler beim Lesen der Passpunktkoordinatendatei ") +
                              linkTable.getFullPath() +
                              UTXT(". Es wurden weniger als 4 Passpunkte gefunden."),
                          NORMAL);
        }
    }
    FileName output;
    if (ok)
    {
        String outputName = name;
        // Short names are filled up with zeros to six characters: 123 becomes 000123, while a name
        // of six or more stays as it is. The check also keeps the unsigned subtraction from
        // wrapping around.
        if (outputName.size() < 6)
            outputName.insert(0, 6 - outputName.size(), UTXT('0'));
        // The copy keeps the scan's folder, because buildTargetPath names the sub-folder after it:
        // 123.jpg in folder A1 becomes A1/000123.jp2 below the output directory when the format is
        // jp2.
        FileName renamed = image;
        renamed.setBaseName(outputName);
        ok = ExporterQUVAProcessing::buildTargetPath(renamed, setting(OUTPUT_DATA_DIRECTORY),
                                                     setting(OUTPUT_FILE_FORMAT), output,
                                                     *m_protocol);
    }
    // The program is null if initExport could not make it or finishExport has already released it.
    // With this test, the code from the run onwards can use the pointer unchecked.
    if (ok && !m_resampleProgram)
        ok = false;
    // From before the image is made until its text file stands, a journal names both, so that a
    // run killed in between leaves the next run an image to remove rather than one that looks
    // done.
    const ProcessJournal journal(JOURNALS);
    FileName text = output;
    text.setExtension(UTXT("txt"));
    if (ok)
    {
        Json::Value names(Json::objectValue);
        names["image"] = UTILITIES::stringToJson(output.getFullPath());
        names["text"] = UTILITIES::stringToJson(text.getFullPath());
        // Without a journal the image is not made at all, since a kill during the run would then
        // go unnoticed.
        ok = journal.write(names);
        if (!ok)
        {
            const String reason = wide(UTILITIES::describeSystemError(errno));
            writeProtocol(UTXT("Fehler beim Schreiben der Datei ") + journal.path() + UTXT("."),
                          NORMAL);
            writeProtocol(UTXT("Fehlermeldung: ") + reason, NORMAL);
        }
    }
    // Removes the journal on every way out of the method, including the early returns below. It
    // acts after the return path has finished its own work, so the journal still stands while an
    // image without text is being deleted. It holds a reference and is declared after journal, so
    // it is destroyed first. A killed process runs no destructor, which is what leaves a journal
    // behind.
    const struct JournalEnd
    {
        const ProcessJournal& journal;
        ~JournalEnd() { journal.remove(); }
    } journalEnd{journal};
    if (ok)
    {
        IMGJOBS::BatchProgram::ParameterMap parameters = {
            {"model", "Polynomial"},
            {"inputImage", narrow(image.getFullPath())},
            {"outputImage", narrow(output.getFullPath())},
            {"epsgCode", narrow(setting(EPSG_CODE))},
            {"mapUnits", "meters"},
            {"nGCPs", std::to_string(points.size())},
            {"polynomialOrder", std::to_string(order)},
            {"refDimension", "2"},
            {"inCoordinateType", "map"},
            {"interpolationMethod", narrow(setting(INTERPOLATION_METHOD))},
            {"returnResults", "true"}};
        // The keys count from 1, so the last one matches nGCPs. Each value joins the four
        // coordinates with "#", input before reference: (12.5, 3) and (500000, 5700000.25) give
        // "12.5000#3.0000#500000.0000#5700000.2500".
        for (std::size_t i = 0; i < points.size(); ++i)
            parameters["point_" + std::to_string(i + 1)] =
                fourDecimals(points[i].input.x()) + "#" + fourDecimals(points[i].input.y()) + "#" +
                fourDecimals(points[i].reference.x()) + "#" + fourDecimals(points[i].reference.y());
        m_resampleProgram->setProtocol(new UTILITIES::ProtocolProxy(m_protocol));
        m_resampleProgram->setProgressHandler(getProgressHandler());
        ok = m_resampleProgram->runProgram(parameters);
        // The program's reason names no file: the protocol says which one was to be written.
        if (!ok)
            writeProtocol(UTXT("Die Bilddatei ") + output.getFullPath() +
                              UTXT(" konnte nicht erstellt werden."),
                          NORMAL);
    }
    if (!ok)
    {
        writeProtocol(UTXT("Fehler beim Rektifizieren der Bilddatei ") + image.getFullPath() +
                          UTXT("."),
                      NORMAL);
        return false;
    }
    // The data update cannot place an image without its footprint: a result without one fails
    // the record rather than leave an image that looks done.
    const auto results = m_resampleProgram->getResult();
    const auto footprint = results.find(ACTIVE_FOOTPRINT);
    if (footprint == results.end())
    {
        writeProtocol(UTXT("Die Rektifizierung der Bilddatei ") + image.getFullPath() +
                          UTXT(" lieferte keinen 'activeFootprint'."),
                      NORMAL);
        return false;
    }
    // The data update cannot use an image without its text file: the image goes with the text
    // that could not be written.
    if (!writeRectificationTextFile(output, footprint->second, scale))
    {
        UTILITIES::removeFile(output.getFullPath());
        return false;
    }
    // Image and text file both stand here and every failure has returned earlier, so the input
    // files are deleted only for a record that succeeded.
    writeProtocol(UTXT("Datei ") + image.getFullPath() + UTXT(" erfolgreich bearbeitet."), NORMAL);
    // Exactly the scan, its world file and its table: other scans may share the name's start.
    if (setting(DELETE_INPUT_IMAGES) == UTXT("true"))
        for (const FileName* file : {&image, &worldFile, &linkTable})
            UTILITIES::removeFile(file->getFullPath());
    return true;
}

// After the release exportDataSet fails its records until initExport has made a new program.
bool ExporterQUVARectification::finishExport()
{
    m_resampleProgram.reset();
    return true;
}
} // namespace ORVANE
