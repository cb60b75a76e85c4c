/*
 * Loads one XML schema through libxml2 and then checks any number of documents against it. The
 * constructor prepares libxml2, parses the schema and ends with either a schema or a load error.
 * validateFile starts from that outcome: without a schema it hands back the load error, otherwise
 * it parses the document and validates the tree. Schema loading, document parsing and validation
 * all report through collectError, which appends to a string passed as user data.
 */
#include "SchemaValidator.h"

#include <libxml/catalog.h>
#include <libxml/parser.h>
#include <libxml/xmlIO.h>
#include <libxml/xmlschemas.h>

#include <string>

namespace TESTSUPPORT
{
namespace
{
struct ParserContextDeleter
{
    void operator()(xmlSchemaParserCtxtPtr context) const { xmlSchemaFreeParserCtxt(context); }
};
struct ValidContextDeleter
{
    void operator()(xmlSchemaValidCtxtPtr context) const { xmlSchemaFreeValidCtxt(context); }
};
struct DocumentDeleter
{
    void operator()(xmlDocPtr document) const { xmlFreeDoc(document); }
};

// Collects errors as "line N: message" lines; warnings (such as the schema parser's notes on
// skipped duplicate imports) are left out.
void collectError(void* userData, xmlErrorPtr error)
{
    if (error == nullptr || error->level == XML_ERR_WARNING)
        return;
    auto& text = *static_cast<std::string*>(userData);
    text += "line " + std::to_string(error->line) + ": ";
    std::string message = error->message != nullptr ? error->message : "unknown error";
    // libxml2 ends its messages with a newline; stripping it keeps one line per error once the
    // newline below is added.
    while (!message.empty() && message.back() == '\n')
        message.pop_back();
    text += message + "\n";
}

// Resolves through the catalogs and refuses anything that would need the network.
void setUpLibxml(const std::string& catalogFile)
{
    // The entity loader and the catalog are global to libxml2, so they also affect later parsing
    // elsewhere in the process.
    xmlInitParser();
    xmlSetExternalEntityLoader(xmlNoNetExternalEntityLoader);
    xmlLoadCatalog(catalogFile.c_str());
}
} // namespace

// Defined here so that the header needs no libxml2 types; the destructor is defined below for the
// same reason, since it needs the complete type.
struct SchemaValidator::Schema
{
    struct Deleter
    {
        void operator()(xmlSchemaPtr schema) const { xmlSchemaFree(schema); }
    };
    std::unique_ptr<xmlSchema, Deleter> schema;
};

SchemaValidator::SchemaValidator(const std::string& catalogFile, const std::string& schemaFile)
{
    setUpLibxml(catalogFile);
    std::unique_ptr<xmlSchemaParserCtxt, ParserContextDeleter> parser(
        xmlSchemaNewParserCtxt(schemaFile.c_str()));
    if (!parser)
    {
        m_loadError = "cannot create a schema parser for " + schemaFile;
        return;
    }
    std::string errors;
    // The parser writes to errors through this pointer, so the string must live until
    // xmlSchemaParse returns.
    xmlSchemaSetParserStructuredErrors(parser.get(), collectError, &errors);
    xmlSchemaPtr schema = xmlSchemaParse(parser.get());
    if (schema == nullptr)
    {
        m_loadError =
            "cannot load the schema " + schemaFile + " (catalog " + catalogFile + "):\n" + errors;
        return;
    }
    // Set only after a successful parse, so a null m_schema marks each kind of load failure.
    m_schema = std::make_unique<Schema>();
    m_schema->schema.reset(schema);
}

SchemaValidator::~SchemaValidator() = default;

const SchemaValidator& SchemaValidator::iso19139()
{
    // Built on the first call. A failed load is kept as well, so later calls return the same
    // validator with its load error.
    static const SchemaValidator validator(std::string(ORVANE_ISO19139_SCHEMA_DIR) + "/catalog.xml",
                                           std::string(ORVANE_ISO19139_SCHEMA_DIR) +
                                               "/schemas.isotc211.org/19139/-/gmd/1.0/gmd.xsd");
    return validator;
}

bool SchemaValidator::validateFile(const std::string& path, std::string& errors) const
{
    errors.clear();
    if (!m_schema)
    {
        errors = m_loadError;
        return false;
    }
    std::string parseErrors;
    // This handler outlives the call unless it is reset. It points at a local string, so it is
    // removed right after reading, before any return.
    xmlSetStructuredErrorFunc(&parseErrors, collectError);
    std::unique_ptr<xmlDoc, DocumentDeleter> document(
        xmlReadFile(path.c_str(), nullptr, XML_PARSE_NONET));
    xmlSetStructuredErrorFunc(nullptr, nullptr);
    if (!document)
    {
        errors = path + " cannot be read as XML:\n" + parseErrors;
        return false;
    }
    std::unique_ptr<xmlSchemaValidCtxt, ValidContextDeleter> context(
        xmlSchemaNewValidCtxt(m_schema->schema.get()));
    if (!context)
    {
        errors = "cannot create a schema validation context";
        return false;
    }
    xmlSchemaSetValidStructuredErrors(context.get(), collectError, &errors);
    // libxml2 returns 0 for a valid document, a positive code for an invalid one and -1 for an
    // internal error. A collected error also makes the result false.
    return xmlSchemaValidateDoc(context.get(), document.get()) == 0 && errors.empty();
}
} // namespace TESTSUPPORT
