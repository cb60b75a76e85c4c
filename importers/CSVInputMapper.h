#pragma once

#include "CSVInputXML.h"
#include "core/DataStorage.h"
#include "utilities/ErrorHandler.h"
#include "utilities/FileName.h"
#include "utilities/Validator.h"

#include <memory>

namespace ORVANE
{
// Turns a CSV format definition into column names and validators, and back. Keeps nothing
// between calls but the error text of its last failure.
class CSVInputMapper : public UTILITIES::ErrorHandler
{
public:
    CSVInputMapper() = default;
    CSVInputMapper(const CSVInputMapper&) = delete;
    CSVInputMapper& operator=(const CSVInputMapper&) = delete;
    virtual ~CSVInputMapper() = default;

    // Replaces both lists by the definition's columns; the validators belong to the caller. False,
    // with both lists empty, when the file cannot be opened or is no valid definition.
    virtual bool readDefinition(const UTILITIES::FileName& file, UTILITIES::StringList& names,
                                ValidatorList& validators);
    // Replaces the file with a definition of the columns. Writes nothing when the lists differ in
    // length or a column has no describable data type (a boolean one, for instance).
    virtual bool writeDefinition(const UTILITIES::FileName& file,
                                 const UTILITIES::StringList& names,
                                 const ValidatorList& validators);

    // The validator of a column of the given data type.
    static std::unique_ptr<UTILITIES::Validator>
    createColumnValidator(const c_CSVInputXML::c_spalte::c_datentyp& type, bool optional);
    // The data type that describes the validator; false, with the reason in error, for a column
    // without validator or with one that no data type describes.
    static bool describeColumn(const UTILITIES::String& name, const UTILITIES::Validator* validator,
                               c_CSVInputXML::c_spalte::c_datentyp& type, UTILITIES::String& error);
};
} // namespace ORVANE
