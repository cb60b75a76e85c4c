/*
 * Turns a ShoeBox XML document into flat eight-column records and writes failed records back in
 * the same format. openDataSource() only checks and keeps the path; loadData() parses the whole
 * document into a local tree and walks it, handing the files one by one to addFileRecord().
 * initDataStorage() has to run before loadData(), since the records must fit the columns it
 * declares. writeFailedDataSets() relies on the same column order to pick its values by index.
 */
#include "ImporterShoeBox.h"

#include "ShoeBoxXML.h"
#include "utilities/FileSystem.h"
#include "utilities/StringHelpers.h"

namespace ORVANE
{
using UTILITIES::String;

const String ImporterShoeBox::TYPE_KEY = UTXT("ShoeBox");

namespace
{
const String ROOT_GROUP = UTXT("root");
const String FAILED_GROUP_TITLE = UTXT("failedDataSets");
const String FAILED_GROUP_DESCRIPTION = UTXT("The List of failed DataSets, processed with Orvane");
// Has to match the columns declared in initDataStorage() and the values listed in addFileRecord();
// writeFailedDataSets() tests it so that indices 3 to 7 exist before they are read.
constexpr std::size_t COLUMN_COUNT = 8;
} // namespace

// Reads static strings such as TYPE_KEY, so an importer must not be constructed while the static
// objects of other files are still being initialised.
ImporterShoeBox::ImporterShoeBox() : Importer(TYPE_KEY, TYPE_KEY, &ImporterShoeBox::createInstance)
{
    m_settings.setValue(UTILITIES::Settings::FILE_FILTER_SETTINGS,
                        UTXT("XML Files (*.xml)|*.xml| All files (*.*)|*.*"), true);
    m_settings.setValue(UTILITIES::Settings::FILE_FILTER_LOAD_DATA,
                        UTXT("Shoebox Files (*.ixp)|*.ixp| All files (*.*)|*.*"), true);
    m_settings.setValue(LAST_SELECTED_EXPORTER, UTXT("TOLB"), true);
}

ImporterShoeBox::~ImporterShoeBox() = default;

Importer* ImporterShoeBox::createInstance() { return new ImporterShoeBox(); }

bool ImporterShoeBox::initDataStorage(DataStorage& storage)
{
    using UTILITIES::createValidator;
    using UTILITIES::Validator;
    // Validators pair with the column names below by position: the fourth, the path validator,
    // belongs to "FileName". A column added or moved in one list has to change in the other as
    // well.
    ValidatorList validators;
    validators.push_back(createValidator(Validator::STRING_TYPE, false, {}));
    validators.push_back(createValidator(Validator::STRING_TYPE, true, {}));
    validators.push_back(createValidator(Validator::BOOLEAN_TYPE, false, {}));
    // The image must exist and be a file; any path form will do.
    validators.push_back(
        createValidator(Validator::PATH_TYPE, false, {UTXT("false"), UTXT("true"), UTXT("false")}));
    validators.push_back(createValidator(Validator::STRING_TYPE, true, {}));
    validators.push_back(createValidator(Validator::STRING_TYPE, true, {}));
    validators.push_back(createValidator(Validator::STRING_TYPE, true, {}));
    validators.push_back(createValidator(Validator::STRING_TYPE, true, {}));
    return storage.setColumns({UTXT("FileGroupName"), UTXT("FileGroupDescriptor"),
                               UTXT("FileGroupExpanded"), UTXT("FileName"), UTXT("FileDescriptor"),
                               UTXT("ProjectionName"), UTXT("ProjectionDatum"),
                               UTXT("ProjectionSpheroid")},
                              std::move(validators));
}

bool ImporterShoeBox::canWriteFailedDataSets() { return true; }

bool ImporterShoeBox::openDataSource(const String& source)
{
    if (!UTILITIES::fileExists(source))
        return false;
    m_sourcePath = source;
    return true;
}

// Nothing stays open between calls, because loadData() keeps its document in a local variable.
bool ImporterShoeBox::closeDataSource() { return true; }

bool ImporterShoeBox::loadData(DataStorage& storage)
{
    lmx::elmx_error code = lmx::ELMX_OK;
    // The constructor parses the file and reports through code. After a failure the document is
    // just an empty ShoeBox, so code is the one sign of the error.
    c_shoeBoxXML document(m_sourcePath, code);
    if (code != lmx::ELMX_OK)
    {
        writeProtocol(UTXT("Fehler beim parsen der Datei '") + m_sourcePath + UTXT("'."), 1);
        return false;
    }
    // A document of one of the other global elements holds no files of a ShoeBox.
    if (document.get_choice() != c_shoeBoxXML::k_ShoeBox)
        return true;
    // The choice has to be tested first: on a document of another element this non-const getter
    // would replace the content with an empty ShoeBox.
    const c_ShoeBox& shoeBox = document.get_ShoeBox();
    // Files outside any group come first, under the group name "root" with the expanded flag set.
    for (std::size_t i = 0; i < shoeBox.size_File(); ++i)
        addFileRecord(shoeBox.get_File(i), ROOT_GROUP, String(), true, storage);
    for (std::size_t i = 0; i < shoeBox.size_FileGroup(); ++i)
        loadGroup(shoeBox.get_FileGroup(i), storage);
    return true;
}

// Walks depth first, with the files of a group ahead of those in its nested groups. A group A with
// files a1 and a2 and a nested group B with file b1 yields a1, a2, b1; b1 carries only B's title,
// not A's.
void ImporterShoeBox::loadGroup(const c_FileGroup& group, DataStorage& storage)
{
    // A rejected file is reported and costs only its own record: the rest of the group and its
    // nested groups are still read.
    for (std::size_t i = 0; i < group.size_File(); ++i)
        addFileRecord(group.get_File(i), group.get_Title(), group.get_Description(),
                      group.get_Expanded(), storage);
    for (std::size_t i = 0; i < group.size_FileGroup(); ++i)
        loadGroup(group.get_FileGroup(i), storage);
}

bool ImporterShoeBox::addFileRecord(const c_File& file, const String& groupName,
                                    const String& groupDescription, bool expanded,
                                    DataStorage& storage)
{
    const c_Projection& projection = file.get_Projection();
    const UTILITIES::StringList record{groupName,
                                       groupDescription,
                                       UTILITIES::toString(expanded),
                                       file.get_Path(),
                                       file.get_Description(),
                                       projection.get_Name(),
                                       projection.get_Datum(),
                                       projection.get_Spheroid()};
    if (!storage.addRecord(record))
    {
        writeProtocol(UTXT("Fehler beim Lesen von FileGroup'") + groupName + UTXT("': ") +
                          storage.getErrorMessage(),
                      1);
        return false;
    }
    reportRecordProgress(storage.getRecordCount());
    return true;
}

bool ImporterShoeBox::writeFailedDataSets(const UTILITIES::FileName& file,
                                          const DataStorage& storage,
                                          const std::vector<std::size_t>& indices)
{
    if (storage.getColumnNames().size() != COLUMN_COUNT || indices.empty())
        return true;

    c_FileGroup group;
    group.set_Title(FAILED_GROUP_TITLE);
    group.set_Description(FAILED_GROUP_DESCRIPTION);
    group.set_Expanded(true);
    // Only the file's own data, columns 3 to 7, is written back. The original group title,
    // description and expanded flag are dropped, so a later import shows these files under the
    // title "failedDataSets".
    for (const std::size_t index : indices)
    {
        const StoredRecord record = storage.getRecord(index);
        // An index without a matching record is left out instead of failing the whole export.
        if (record == nullptr || record->size() != COLUMN_COUNT)
            continue;
        c_File& entry = group.append_File();
        entry.set_Path((*record)[3]);
        entry.set_Description((*record)[4]);
        c_Projection& projection = entry.get_Projection();
        projection.set_Name((*record)[5]);
        projection.set_Datum((*record)[6]);
        projection.set_Spheroid((*record)[7]);
    }
    c_shoeBoxXML document;
    document.get_ShoeBox().append_FileGroup() = group;

    const String path = file.getFullPath();
    if (document.marshal(path) != lmx::ELMX_OK)
    {
        writeProtocol(UTXT("Datei '") + path + UTXT("' kann nicht erzeugt werden."), 1);
        return false;
    }
    return true;
}
} // namespace ORVANE
