/*
 * Checks the parameters of a model based on a named RPC sensor and writes them out as a component
 * description. setParameters must run first, because buildComponentDescription only formats the
 * members it stored and checks nothing itself. The elevation source is kept as a number that
 * decides which further parts are written. The sensor list comes from IMAGINE::GeometricModel and
 * serves both the usage text and the check.
 */
#include "imgjobs/RPCGMSModel.h"

#include "imgjobs/ImagineHelper.h"
#include "utilities/StringHelpers.h"

#include <algorithm>
#include <new>

namespace IMGJOBS
{
namespace
{
constexpr const char* NAME = "RPC";
// Parameter keys as looked up by setParameters. writeUsage spells them out separately, so a
// changed key has to be changed there too.
constexpr const char* RPC_SENSOR = "rpcSensor";
constexpr const char* REFINE_MODEL = "refineModel";
constexpr const char* POLYNOMIAL_ORDER = "polynomialOrder";
constexpr const char* ELEVATION_SOURCE = "elevationSource";
constexpr const char* ELEVATION_FILE = "elevationFile";
constexpr const char* ELEVATION = "elevation";
constexpr const char* ELEVATION_UNIT = "elevationUnit";

// blanks must not be negative, since the cast would turn it into a huge length.
void usageLine(std::ostream& out, int blanks, const std::string& text)
{
    out << std::string(static_cast<std::size_t>(blanks), ' ') << text << '\n';
}
} // namespace

// Returns null instead of throwing when the object's memory cannot be allocated. The constructor
// hands this same function to GMSCreator together with the name.
GMSCreator* createRPCGMSModel() { return new (std::nothrow) RPCGMSModel(); }

RPCGMSModel::RPCGMSModel() : GMSCreator(NAME, createRPCGMSModel) {}

RPCGMSModel::~RPCGMSModel() = default;

const std::vector<std::string>& RPCGMSModel::getSupportedRPCSensors()
{
    return IMAGINE::GeometricModel::rpcSensors();
}

bool RPCGMSModel::isRPCSensorSupported(const std::string& sensor)
{
    // The comparison is exact, so case and blanks in the sensor name matter.
    const auto& sensors = getSupportedRPCSensors();
    return std::find(sensors.begin(), sensors.end(), sensor) != sensors.end();
}

void RPCGMSModel::writeUsage(std::ostream& out) const
{
    usageLine(out, 23, "-rpcSensor= <one of: ");
    for (const std::string& sensor : getSupportedRPCSensors())
        usageLine(out, 36, "'" + sensor + "'");
    usageLine(out, 23, "-refineModel= <true or false, false if not provided>");
    usageLine(out, 23, "-polynomialOrder=<Order of polynomial to be used");
    usageLine(out, 41, "for rectification, not needed");
    usageLine(out, 41, "if -refineModel=false>");
    usageLine(out, 23, "-elevationSource=<file or constant, if not provided");
    usageLine(out, 41, "the default elevation library will");
    usageLine(out, 41, "be used>");
    usageLine(out, 23, "-elevationFile=<DEM file, needed in case 'file' has been selected>");
    usageLine(out, 23, "-elevation=<constant elevation value in unit provided by ");
    usageLine(out, 35, "'elevationUnit', needed when 'constant' has been selected");
    usageLine(out, 23, "-elevationUnit=<unit of constant elevation value,");
    usageLine(out, 39, "needed when 'constant' has been selected");
}

bool RPCGMSModel::setParameters(const ParameterMap& parameters)
{
    // Everything optional goes back to its default first, so a second call on the same object does
    // not inherit values from the one before.
    m_refineModel = false;
    // 0 stands for a file, 1 for a constant and 2 for neither, which the usage text describes as
    // the default elevation library.
    m_elevationSource = 2;
    m_elevationFile = UTILITIES::FileName();
    m_elevation = 0.0;
    m_elevationUnit = "meters";
    m_polynomialOrder = 1;

    const auto sensor = parameters.find(RPC_SENSOR);
    if (sensor == parameters.end())
    {
        setErrorMessage("Parameter 'rpcSensor' not found.");
        return false;
    }
    m_rpcSensor = sensor->second;
    if (!isRPCSensorSupported(m_rpcSensor))
    {
        setErrorMessage("Unknown or unsupported rpc sensor name: " + m_rpcSensor);
        return false;
    }
    if (const auto refine = parameters.find(REFINE_MODEL); refine != parameters.end())
        m_refineModel = UTILITIES::toBool(refine->second);
    // The order is required only for a refined model. Without refinement a missing order leaves 1,
    // and a given one is still stored.
    if (const auto order = parameters.find(POLYNOMIAL_ORDER); order != parameters.end())
        m_polynomialOrder = UTILITIES::toInt(order->second);
    else if (m_refineModel)
    {
        setErrorMessage("Parameter 'polynomialOrder' not found.");
        return false;
    }
    // Without a source the default stays in force, and a given elevationFile, elevation or
    // elevationUnit is ignored.
    const auto source = parameters.find(ELEVATION_SOURCE);
    if (source == parameters.end())
        return true;
    // From here on a failure is noted and the reading goes on, so a missing elevation does not
    // keep the unit from being looked up.
    bool result = true;
    if (source->second == "file")
    {
        m_elevationSource = 0;
        if (const auto file = parameters.find(ELEVATION_FILE); file != parameters.end())
        {
            m_elevationFile = UTILITIES::FileName(file->second);
            // Converts the stored name in place, so buildComponentDescription writes the converted
            // path and not the text the caller gave.
            ImagineHelper::convertToInternalFileName(m_elevationFile);
        }
        else
        {
            setErrorMessage("Parameter 'elevationFile' not found.");
            result = false;
        }
    }
    else if (source->second == "constant")
    {
        m_elevationSource = 1;
        if (const auto elevation = parameters.find(ELEVATION); elevation != parameters.end())
            m_elevation = UTILITIES::toDouble(elevation->second);
        else
        {
            setErrorMessage("Parameter 'elevation' not found.");
            result = false;
        }
        // The unit must be given along with a constant. The "meters" set at the top does not stand
        // in for a missing one here.
        if (const auto unit = parameters.find(ELEVATION_UNIT); unit != parameters.end())
            m_elevationUnit = unit->second;
        else
        {
            setErrorMessage("Parameter 'elevationUnit' not found.");
            result = false;
        }
    }
    else
    {
        setErrorMessage("Not supported elevation source (only 'file' or 'constant' are allowed).");
        result = false;
    }
    return result;
}

// The image, the output projection and the map unit are left unnamed because this model's
// description does not depend on them.
std::string RPCGMSModel::buildComponentDescription(const Image&, const Projection&,
                                                   const std::string&)
{
    setComponentName("gi_ikonos");
    // The returned index ties the parts below to this frame.
    const std::size_t frame = addFrame("warppropframe");
    addPart(frame, "refinepart", UTILITIES::toString(m_refineModel));
    addPart(frame, "porderpart", UTILITIES::toString(m_polynomialOrder));
    addPart(frame, "elevsource", UTILITIES::toString(m_elevationSource));
    // Only the parts that belong to the chosen source are written. With source 2 neither branch
    // applies, and the frame ends with "elevsource".
    if (m_elevationSource == 0)
        addPart(frame, "elevfile", m_elevationFile.getFullPath());
    else if (m_elevationSource == 1)
    {
        addPart(frame, "elevconst", UTILITIES::toString(m_elevation));
        addPart(frame, "elevunits", m_elevationUnit);
    }
    setFilePrefix(NAME);
    // The sensor name is handed back as the result, while the frame and its parts stay in the
    // object through addFrame and addPart.
    return m_rpcSensor;
}
} // namespace IMGJOBS
