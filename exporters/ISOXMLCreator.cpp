#include "ISOXMLCreator.h"

#include "ExporterImageManager.h"
#include "core/Exporter.h"
#include "utilities/Settings.h"
#include "utilities/Translation.h"
#include "utilities/Validator.h"

namespace ORVANE
{
using UTILITIES::String;

namespace
{
const char* const NOT_CREATED = "XML Exporter konnte nicht initialisiert werden.";
const char* const INIT_FAILED = "Initialisierung des XML Exporter fehlgeschlagen.";
} // namespace

ISOXMLCreator::ISOXMLCreator() = default;

ISOXMLCreator::~ISOXMLCreator() = default;

bool ISOXMLCreator::init(const String& mappingFile, UTILITIES::Settings& contactSettings,
                         UTILITIES::Protocol* protocol)
{
    m_ready = false;
    m_exporter.reset(createExporter(ExporterImageManager::TYPE_KEY));
    if (!m_exporter)
    {
        m_errorMessage = UTILITIES::translate(NOT_CREATED);
        return false;
    }

    UTILITIES::Settings settings(m_exporter->getSettings());
    // The path's validator refuses a file that cannot be read and keeps the empty text, with
    // which the exporter would map every element to the column of its own name. The path is
    // kept all the same, so that the mapping check fails on it with the exporter's own message.
    if (!settings.setValue(Exporter::MAPPING_FILE, mappingFile, true))
        settings.setValue(Exporter::MAPPING_FILE, mappingFile, false);
    ExporterImageManager::copyContactParameters(contactSettings, settings);
    m_exporter->setSettings(settings);
    m_exporter->setProtocol(protocol);

    if (!m_exporter->checkMappedColumns(m_table))
    {
        m_errorMessage = UTILITIES::translate(INIT_FAILED);
        return false;
    }
    m_ready = true;
    return true;
}

bool ISOXMLCreator::initColumns()
{
    m_table.clear();
    m_columnNames.clear();
    m_columnValidators.clear();
    m_values.clear();
    m_columnIndex.clear();
    defineColumns();
    // The table owns the validators from here on.
    return m_table.setColumns(m_columnNames, std::move(m_columnValidators));
}

void ISOXMLCreator::addColumn(const String& name, std::unique_ptr<UTILITIES::Validator> validator)
{
    if (!validator)
        validator = UTILITIES::createValidator(UTILITIES::Validator::STRING_TYPE, true, {});
    m_columnIndex[name] = m_columnNames.size();
    m_columnNames.push_back(name);
    m_columnValidators.push_back(std::move(validator));
    m_values.emplace_back();
}

bool ISOXMLCreator::setValue(const String& name, const String& value)
{
    const auto column = m_columnIndex.find(name);
    if (column == m_columnIndex.end())
    {
        m_errorMessage = UTXT("Element '") + name + UTXT("' wurde nicht gefunden.");
        return false;
    }
    m_values[column->second] = value;
    return true;
}

bool ISOXMLCreator::getValue(const String& name, String& value) const
{
    const auto column = m_columnIndex.find(name);
    if (column == m_columnIndex.end())
        return false;
    value = m_values[column->second];
    return true;
}

bool ISOXMLCreator::exportRecord()
{
    if (!m_exporter)
    {
        m_errorMessage = UTILITIES::translate(NOT_CREATED);
        return false;
    }
    if (!m_ready)
    {
        m_errorMessage = UTILITIES::translate(INIT_FAILED);
        return false;
    }
    return m_exporter->exportDataSet(m_table.getColumnNames(), m_values);
}
} // namespace ORVANE
