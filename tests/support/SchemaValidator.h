#pragma once

#include <memory>
#include <string>

namespace TESTSUPPORT
{
// Checks XML files against a W3C XML schema with libxml2. Schema addresses are resolved through
// an XML catalog to local copies; the network is never used.
class SchemaValidator
{
public:
    // Loads the schema at once; see isLoaded and getLoadError.
    SchemaValidator(const std::string& catalogFile, const std::string& schemaFile);
    SchemaValidator(const SchemaValidator&) = delete;
    SchemaValidator& operator=(const SchemaValidator&) = delete;
    ~SchemaValidator();

    // The ISO 19139 metadata schema (gmd) of the schema copies in tests/data, loaded once per
    // process.
    static const SchemaValidator& iso19139();

    bool isLoaded() const { return m_schema != nullptr; }
    const std::string& getLoadError() const { return m_loadError; }

    // True when the file is well-formed and valid; otherwise errors receives libxml2's messages,
    // one per line, with their line numbers.
    bool validateFile(const std::string& path, std::string& errors) const;

private:
    struct Schema;
    std::unique_ptr<Schema> m_schema;
    std::string m_loadError;
};
} // namespace TESTSUPPORT
