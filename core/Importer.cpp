/*
 * Drives an import and keeps the registry through which importers are found by type key.
 * Constructing an importer registers it, and destroying it removes it again. importData empties
 * the storage, takes over the run's parameters, lets the concrete importer set up the storage,
 * then opens, loads and closes one source after the other. The flag result carries the first
 * failure through the remaining steps to a common end, where the record count is written. The free
 * functions at the end answer questions about an importer from its registered prototype.
 */
#include "Importer.h"

#include "ElementRegistry.h"
#include "utilities/StringHelpers.h"
#include "utilities/Translation.h"

#include <algorithm>
#include <cstdint>

namespace ORVANE
{
using UTILITIES::String;

const String Importer::SOURCE_FILE = UTXT("sourceFile");
const String Importer::LAST_SELECTED_EXPORTER = UTXT("lastSelectedExporter");

namespace
{
// Built on first use, so registration works even during static initialisation. The first
// importer's constructor calls this before it finishes, so the registry is complete earlier than a
// static prototype and, at program exit, is destroyed after it; the destructor's remove relies on
// that.
ElementRegistry<Importer>& registry()
{
    static ElementRegistry<Importer> instance;
    return instance;
}
} // namespace

Importer::Importer(const String& displayName, const String& typeKey, CreateFunction create)
    : IOBase(displayName, typeKey)
{
    // The concrete importer's part does not exist yet at this point, so the registry may store the
    // pointer but must not call the importer's virtual methods while adding it.
    registerImporter(typeKey, this, create);
    m_settings.addItem(LAST_SELECTED_EXPORTER, 1, UTXT("The last selected Exporter"), String(),
                       String(), true, false, false,
                       UTILITIES::createValidator(UTILITIES::Validator::STRING_TYPE, true, {}));
    m_dynamicData.declare(SOURCE_FILE, 100, UTXT("Source files/direcories for import"),
                          UTXT("Source files/direcories used to import data."), true, String(),
                          nullptr);
}

Importer::~Importer()
{
    // A prototype that goes away (in tests, or at program exit) must not stay registered.
    registry().remove(this);
}

String Importer::getActionCaption() { return UTILITIES::translate("&Open Datasource"); }

String Importer::getActionToolTip()
{
    return UTILITIES::translate("Selection of datasource and import of data.");
}

int Importer::getSourceSelectionMode() { return SOURCE_SEVERAL_FILES; }

// Does nothing in the base. OrvaneProject::exportData asks canWriteFailedDataSets first, so an
// importer that implements this must override that method as well, or it is not called.
bool Importer::writeFailedDataSets(const UTILITIES::FileName&, const DataStorage&,
                                   const std::vector<std::size_t>&)
{
    return true;
}

bool Importer::canWriteFailedDataSets() { return false; }

bool Importer::setUpAsTextBlockWriter(const UTILITIES::FileName&, const UTILITIES::StringList&)
{
    // The reason is kept as the error message for the caller to fetch; nothing goes to the
    // protocol here.
    setErrorMessage(
        (translateFormat("The importer {1} cannot write text blocks.") % getTypeKey()).str());
    return false;
}

bool Importer::importData(const RunParameters& parameters, DataStorage& storage)
{
    bool result = true;
    // A new import never leaves the previous table behind, and until it succeeds its partial
    // table is not offered to an export.
    storage.clear();
    storage.setImportComplete(false);
    if (!m_dynamicData.initialise(parameters))
    {
        writeProtocol("Initialisation of dynamic data failed.!");
        writeProtocol(m_dynamicData.getErrorMessage());
        result = false;
    }
    // Read even when the initialisation failed; the loop below then stops before it opens
    // anything.
    const UTILITIES::StringList sources = m_dynamicData.getValues(SOURCE_FILE);

    if (result && !isCanceled())
    {
        setStatus("Initialise data storage ...");
        if (initDataStorage(storage))
            writeProtocol("Data storage initialised.");
        else
        {
            writeProtocol(UTILITIES::translate("Data storage couldn't be initialised!") +
                          getErrorMessage());
            closeDataSource();
            result = false;
        }
    }

    if (result)
    {
        // Whole sentences are chosen, not a plural ending, because each is a message to translate
        // by itself. One source takes the first form; 0 and 2 take the second.
        const char* format =
            sources.size() == 1 ? "{1} data source provided." : "{1} data sources provided.";
        writeProtocol(translateFormat(format) % UTILITIES::toString(sources.size()));
    }

    // All sources are loaded into the same storage, in the order of the parameter's values. The
    // first failure ends the loop, so later sources are not opened.
    for (const String& source : sources)
    {
        if (!result || isCanceled())
            break;
        setStatus("Opening data source ...");
        if (!openDataSource(source))
        {
            writeProtocol(translateFormat("Data source {1} cannot be opened.") % source);
            closeDataSource();
            result = false;
            break;
        }
        writeProtocol(translateFormat("Data source {1} opened.") % source, 2);
        if (isCanceled())
            break;

        setStatus("Loading data from data source ...");
        const bool loaded = loadData(storage);
        // The final count, which the thinned-out reports may have skipped.
        getProgressHandler()->updateProgress(static_cast<std::uint32_t>(
            std::min<std::size_t>(storage.getRecordCount(), UINT32_MAX)));
        // Tested before the cancel check, so a load that reports failure while the user cancels
        // still makes the import fail.
        if (!loaded)
        {
            writeProtocol(UTILITIES::translate("Error while reading data!") + getErrorMessage());
            result = false;
            break;
        }
        if (isCanceled())
            break;

        setStatus("Closing data source ...");
        if (!closeDataSource())
        {
            writeProtocol(translateFormat("Error while closing data source {1}. Error: {2}") %
                          source % getErrorMessage());
            result = false;
            break;
        }
        writeProtocol(translateFormat("Data source {1} closed.") % source, 2);
    }

    // Written after a failure too, and then counts the records that were read before it. The count
    // covers all sources of the run together.
    const char* summary = storage.getRecordCount() == 1 ? "{1} data set read and validated!"
                                                        : "{1} data sets read and validated!";
    writeProtocol(translateFormat(summary) % UTILITIES::toString(storage.getRecordCount()));
    if (isCanceled())
        writeProtocol("Import canceled");
    storage.setImportComplete(result);
    return result;
}

// Meant to be called with the running count, as only certain values are reported. For example,
// 500, 510 and 6000 are reported, while 501, 5001 and 5010 are not. Counting from 1 to 10000 gives
// 500 + 450 + 5 = 955 reports. The value is capped at UINT32_MAX because a larger count would wrap
// round to a small number in the cast.
void Importer::reportRecordProgress(std::size_t count)
{
    const bool report =
        count <= 500 || (count <= 5000 && count % 10 == 0) || (count > 5000 && count % 1000 == 0);
    // The count itself, not a percentage: the window shows how many records were read.
    if (report)
        getProgressHandler()->updateProgress(
            static_cast<std::uint32_t>(std::min<std::size_t>(count, UINT32_MAX)));
}

void registerImporter(const String& typeKey, Importer* prototype, Importer::CreateFunction create)
{
    registry().add(typeKey, prototype, create);
}

Importer* createImporter(const String& typeKey) { return registry().create(typeKey); }

UTILITIES::StringList getImporterTypeKeys() { return registry().getTypeKeys(); }

Importer* getImporterPrototype(const String& typeKey) { return registry().getPrototype(typeKey); }

String getImporterDisplayName(const String& typeKey)
{
    const Importer* prototype = registry().getPrototype(typeKey);
    return prototype ? prototype->getDisplayName() : String();
}

UTILITIES::StringList getImporterDynamicDataNames(const String& typeKey)
{
    Importer* prototype = registry().getPrototype(typeKey);
    return prototype ? prototype->getDynamicDataNames() : UTILITIES::StringList();
}

// The address is that of a reference handed out by the prototype, so the caller must not delete
// it. Null means that the importer is unknown, not that the name is undeclared.
const DynamicDataElement* getImporterDynamicDataElement(const String& typeKey, const String& name)
{
    Importer* prototype = registry().getPrototype(typeKey);
    return prototype ? &prototype->getDynamicDataElement(name) : nullptr;
}
} // namespace ORVANE
