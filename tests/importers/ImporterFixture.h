#pragma once

#include "core/DataStorage.h"
#include "core/Importer.h"
#include "importers/ImporterPrototypes.h"
#include "support/RecordingProtocol.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace TESTING
{
// An importer of one kind, created through the registry by its type key, that reports to a
// recording protocol and imports into a data storage; a scratch folder holds the test's files.
template <typename ImporterType> class ImporterFixture : public ::testing::Test
{
protected:
    explicit ImporterFixture(const UTILITIES::String& typeKey) : m_typeKey(typeKey) {}

    void SetUp() override
    {
        ORVANE::createImporterPrototypes();
        importer.reset(dynamic_cast<ImporterType*>(ORVANE::createImporter(m_typeKey)));
        ASSERT_NE(importer, nullptr);
        importer->setProtocol(&protocol);
    }

    // Imports the sources in the order given.
    bool import(const std::vector<UTILITIES::String>& sources)
    {
        ORVANE::RunParameters parameters;
        for (const UTILITIES::String& source : sources)
            parameters.emplace(ORVANE::Importer::SOURCE_FILE, source);
        return importer->importData(parameters, storage);
    }
    bool import(const UTILITIES::String& source)
    {
        return import(std::vector<UTILITIES::String>{source});
    }

    std::vector<ORVANE::Record> records() const
    {
        std::vector<ORVANE::Record> result;
        for (std::size_t i = 0; i < storage.getRecordCount(); ++i)
            result.push_back(*storage.getRecord(i));
        return result;
    }

    ScratchFolder scratch;
    RecordingProtocol protocol;
    std::unique_ptr<ImporterType> importer;
    ORVANE::DataStorage storage;

private:
    UTILITIES::String m_typeKey;
};
} // namespace TESTING
