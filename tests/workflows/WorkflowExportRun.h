#pragma once

#include "core/DataStorage.h"
#include "core/Exporter.h"
#include "support/MappingFileText.h"
#include "support/RecordingProtocol.h"
#include "support/ScratchFolder.h"
#include "utilities/StringHelpers.h"
#include "utilities/Validator.h"
#include "workflows/WorkflowPrototypes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace TESTING
{
// A workflow exporter as a run creates it (from the registry by type key), fed with records whose
// text columns are named like its export elements, with a protocol that keeps every level.
class WorkflowExportRun
{
public:
    // withImagine registers the exporters that run image-processing programs too; the caller
    // has found that environment complete.
    explicit WorkflowExportRun(const std::string& typeKey, bool withImagine = false)
    {
        ORVANE::createWorkflowPrototypes(withImagine);
        exporter.reset(ORVANE::createExporter(UTILITIES::narrowToWide(typeKey)));
        protocol.setLevel(UTILITIES::Protocol::DEBUG_OUTPUT);
        if (exporter)
            exporter->setProtocol(&protocol);
    }

    // An exporter the test made itself (one registered only with the imaging environment).
    explicit WorkflowExportRun(std::unique_ptr<ORVANE::Exporter> made) : exporter(std::move(made))
    {
        protocol.setLevel(UTILITIES::Protocol::DEBUG_OUTPUT);
        exporter->setProtocol(&protocol);
    }

    bool set(const std::string& key, const std::string& value)
    {
        return exporter->getSettings().setValue(UTILITIES::narrowToWide(key),
                                                UTILITIES::narrowToWide(value), true);
    }

    // Runs the export driver over the rows; its result (false when the start failed).
    bool run(const std::vector<std::string>& columns,
             const std::vector<std::vector<std::string>>& rows)
    {
        if (!prepare(columns, rows))
            return false;
        return exporter->exportData({}, storage);
    }

    // Fills the storage and resolves the mapping, for tests that call the exporter's steps
    // themselves; the protocol is emptied.
    bool prepare(const std::vector<std::string>& columns,
                 const std::vector<std::vector<std::string>>& rows)
    {
        std::vector<std::pair<std::string, std::string>> mapping;
        UTILITIES::StringList names;
        ORVANE::ValidatorList validators;
        for (const std::string& column : columns)
        {
            const auto element = elementOfColumn.find(column);
            mapping.emplace_back(element == elementOfColumn.end() ? column : element->second,
                                 column);
            names.push_back(UTILITIES::narrowToWide(column));
            validators.push_back(
                UTILITIES::createValidator(UTILITIES::Validator::STRING_TYPE, true, {}));
        }
        EXPECT_TRUE(set("exporterMappingFile", UTILITIES::wideToNarrow(folder.write(
                                                   "mapping-" + std::to_string(++m_runs) + ".xml",
                                                   mappingFileText(mapping)))));
        storage.clear();
        storage.setColumns(names, std::move(validators));
        for (const auto& row : rows)
        {
            UTILITIES::StringList values;
            for (const std::string& value : row)
                values.push_back(UTILITIES::narrowToWide(value));
            EXPECT_TRUE(storage.addRecord(values));
        }
        storage.setImportComplete(true);
        protocol.lines.clear();
        return exporter->checkMappedColumns(storage);
    }

    // One record of the storage as exportDataSet takes it.
    ORVANE::Record record(std::size_t index) const
    {
        ORVANE::Record result;
        EXPECT_TRUE(storage.getRecord(index, result));
        return result;
    }

    // Lines "Error while exporting dataset: <n>": the records that failed.
    std::vector<std::string> failedRecords() const
    {
        std::vector<std::string> numbers;
        for (const std::string& line :
             protocol.textsStartingWith("Error while exporting dataset: "))
            numbers.push_back(line.substr(std::string("Error while exporting dataset: ").size()));
        return numbers;
    }

    bool logged(const std::string& text, unsigned int level) const
    {
        return std::any_of(protocol.lines.begin(), protocol.lines.end(),
                           [&](const RecordingProtocol::Line& line)
                           { return line.text == text && line.level == level; });
    }

    // Every protocol line, one per line, for failure messages.
    std::string log() const
    {
        std::string text;
        for (const auto& line : protocol.lines)
            text += "[" + std::to_string(line.level) + "] " + line.text + "\n";
        return text;
    }

    // Columns that feed an element of another name (elements of several columns); every other
    // column feeds the element of its own name.
    std::map<std::string, std::string> elementOfColumn;
    ScratchFolder folder;
    // The image programs keep their preferences below the per-user folder: the run's own.
    ScopedEnvironment appData{"APPDATA", folder.native("user")};
    RecordingProtocol protocol;
    ORVANE::DataStorage storage;
    std::unique_ptr<ORVANE::Exporter> exporter;

private:
    int m_runs = 0;
};
} // namespace TESTING
