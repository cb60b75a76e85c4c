/*
 * Reads image paths from an XML file list into one-column records and writes failed ones back in
 * the same form. openDataSource() just checks and keeps the path; loadData() then parses the file
 * in one go and offers the entries to the storage, which accepts or rejects each. A failed parse
 * ends the load, whereas a rejected entry only produces a protocol message.
 */
#include "ImporterXMLFileList.h"

#include "FileListXML.h"
#include "utilities/FileSystem.h"

namespace ORVANE
{
using UTILITIES::String;

const String ImporterXMLFileList::TYPE_KEY = UTXT("XML FileList");
const String ImporterXMLFileList::COLUMN = UTXT("image");

ImporterXMLFileList::ImporterXMLFileList()
    : Importer(TYPE_KEY, TYPE_KEY, &ImporterXMLFileList::createInstance)
{
    const String filter = UTXT("XML Files (*.xml)|*.xml| All files (*.*)|*.*");
    m_settings.setValue(UTILITIES::Settings::FILE_FILTER_SETTINGS, filter, true);
    m_settings.setValue(UTILITIES::Settings::FILE_FILTER_LOAD_DATA, filter, true);
    m_settings.setValue(LAST_SELECTED_EXPORTER, UTXT("TOLB"), true);
}

ImporterXMLFileList::~ImporterXMLFileList() = default;

Importer* ImporterXMLFileList::createInstance() { return new ImporterXMLFileList(); }

bool ImporterXMLFileList::initDataStorage(DataStorage& storage)
{
    ValidatorList validators;
    // The image must exist and be a file; any path form will do.
    validators.push_back(UTILITIES::createValidator(UTILITIES::Validator::PATH_TYPE, false,
                                                    {UTXT("false"), UTXT("true"), UTXT("false")}));
    return storage.setColumns({COLUMN}, std::move(validators));
}

bool ImporterXMLFileList::canWriteFailedDataSets() { return true; }

bool ImporterXMLFileList::openDataSource(const String& source)
{
    if (!UTILITIES::fileExists(source))
        return false;
    // Set only after the check, so a failed open keeps the earlier path.
    m_sourcePath = source;
    return true;
}

// loadData() holds the parsed list in a local variable, so there is nothing to release here.
bool ImporterXMLFileList::closeDataSource() { return true; }

bool ImporterXMLFileList::loadData(DataStorage& storage)
{
    lmx::elmx_error code = lmx::ELMX_OK;
    // Parsing happens in the constructor, which reports its result through code; the list must not
    // be used before that has been checked.
    const c_filelist list(m_sourcePath, code);
    if (code != lmx::ELMX_OK)
    {
        writeProtocol(UTXT("Fehler beim parsen der Datei '") + m_sourcePath + UTXT("'."), 1);
        return false;
    }
    const c_filelist::c_inputImages& images = list.get_inputImages();
    // The cancel request is tested before each entry, so records added up to then stay in the
    // storage.
    for (std::size_t i = 0; i < images.size_uncElement() && !isCanceled(); ++i)
    {
        if (storage.addRecord({images.get_uncElement(i)}))
            reportRecordProgress(storage.getRecordCount());
        else
            writeProtocol(UTXT("Fehler bei lesen einer Datei: ") + storage.getErrorMessage(), 1);
    }
    return true;
}

bool ImporterXMLFileList::writeFailedDataSets(const UTILITIES::FileName& file,
                                              const DataStorage& storage,
                                              const std::vector<std::size_t>& indices)
{
    if (storage.getColumnNames().size() != 1 || indices.empty())
        return true;

    c_filelist::c_inputImages images;
    for (const std::size_t index : indices)
    {
        const StoredRecord record = storage.getRecord(index);
        // Indices without a one-value record are skipped; the remaining paths keep the order of
        // the index list.
        if (record != nullptr && record->size() == 1)
            images.append_uncElement(record->front());
    }
    c_filelist list;
    list.set_inputImages(images);

    const String path = file.getFullPath();
    if (list.marshal(path) != lmx::ELMX_OK)
    {
        writeProtocol(UTXT("Datei '") + path + UTXT("' kann nicht erzeugt werden."), 1);
        return false;
    }
    return true;
}
} // namespace ORVANE
