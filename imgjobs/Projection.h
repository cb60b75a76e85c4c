#pragma once

#include "platform/imagine/ProjectionRecord.h"
#include "utilities/ErrorHandler.h"
#include "utilities/ItemTemplate.h"

#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace IMGJOBS
{
// The map projection of an image or of an output a program writes: the projection-parameter
// record (name, UTM zone, parameters, spheroid with datum) and the EPSG code it was made from.
// Programs give it as "epsgCode" or as "projectionName", "projectionParameters",
// "spheroidName" and "datumName".
class Projection : public UTILITIES::ErrorHandler
{
public:
    using ParameterMap = std::map<std::string, std::string>;

    Projection() = default;
    // Copies hold the other's parameter record only.
    Projection(const Projection& other);
    Projection& operator=(const Projection& other);
    ~Projection() = default;

    void reset();
    // A copy of the record; null empties the projection. Always true.
    bool create(const IMAGINE::ProParameters* record);
    // A record for a supported name; "Unknown" keeps the current record.
    bool create(const std::string& projectionName);
    bool needsAdditionalParameters() const;
    // The "#" form: "32#North", "9#0#3500000#0", "9#0#500000#0#0.9996".
    bool setProjectionParameters(const std::string& text);
    // The key/value form: "utmZone", "utmHemisphere", "TMLongitudeInput", "TMLatitudeInput",
    // "TMFalseEastingInput", "TMFalseNorthingInput", "TMScaleInput".
    bool setProjectionParameters(const ParameterMap& values);
    bool setSpheroid(const std::string& spheroidName, const std::string& datumName);
    // From a program's parameters; "epsgCode" wins over the other four.
    bool createFromParameters(const ParameterMap& parameters);

    // "Unknown" without a record.
    std::string getProjectionName() const;
    std::string getProjectionParameters() const;
    std::string getSpheroidName() const;
    std::string getDatumName() const;
    // The record; null when there is none.
    const IMAGINE::ProParameters* getParameterRecord() const { return m_record.get(); }
    // The code given to createFromParameters; not set otherwise.
    const UTILITIES::ItemTemplate<int>& getEPSGCode() const { return m_epsgCode; }

    static const std::vector<std::string>& getSupportedProjectionNames();
    static const std::vector<std::string>& getSupportedSpheroidNames();
    static const std::vector<std::string>& getSupportedDatumNames();
    static const std::vector<std::string>& getProjectionParameterForms();
    static bool isProjectionNameSupported(const std::string& name);
    static bool isSpheroidSupported(const std::string& name);
    static bool isDatumSupported(const std::string& name);
    // Appends the usage lines of the five projection parameters.
    static void buildUsageString(std::ostream& usage);

private:
    std::unique_ptr<IMAGINE::ProParameters> m_record;
    UTILITIES::ItemTemplate<int> m_epsgCode;
};
} // namespace IMGJOBS
