#pragma once

#include "imgjobs/GMSCreator.h"
#include "imgjobs/Image.h"
#include "imgjobs/Projection.h"
#include "utilities/ErrorHandler.h"
#include "utilities/FileName.h"
#include "utilities/Line2D.h"
#include "utilities/Point2D.h"
#include "utilities/PointBase.h"

#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace IMGJOBS
{
// The image side of a rectification: reads the general parameters (images, output projection
// and map units, interpolation, bounding box, pixel size, control points, time-out), and once a
// model is solved computes the output pixel size, bounding box and active footprint, and then
// calibrates the input image or writes the rectified image with the program "resampleprocess".
// The reason of a failure is the error text.
class GMSResampler : public UTILITIES::ErrorHandler
{
public:
    using ParameterMap = std::map<std::string, std::string>;

    GMSResampler() = default;
    virtual ~GMSResampler() = default;

    bool setParameters(const ParameterMap& parameters);
    // transform: output map to input map coordinates; modelFile: the solved model's ".gms".
    bool resample(const ExfrXForm& transform, const UTILITIES::FileName& modelFile);

    double getPixelSize() const { return m_pixelSize; }
    // Upper left, upper right, lower right, lower left; closed; with the output's EPSG code.
    UTILITIES::Line2D* getBoundingBox() const;
    UTILITIES::Line2D* getActiveFootprint() const;
    const Image& getInputImage() const { return m_inputImage; }
    const Projection& getProjection() const { return m_projection; }
    const std::vector<UTILITIES::Point2D>& getInputPoints() const { return m_inputPoints; }
    const std::vector<std::shared_ptr<UTILITIES::PointBase>>& getReferencePoints() const
    {
        return m_referencePoints;
    }
    std::string getMapUnits() const { return m_mapUnits; }

    static void writeUsage(std::ostream& usage);

    // Writes a calibration into the image: toOutput maps the image's map coordinates (file
    // coordinates without map information) to output map coordinates in the projection. An affine
    // model becomes the image's geotransform, others a grid of control points. False with the
    // reason.
    static bool writeCalibration(Image& image, const Projection& projection,
                                 const IMAGINE::ModelTransform& toOutput, bool affine,
                                 std::string& error);
    // Runs "resampleprocess" onto the grid whose corner pixel centres are upperLeft and
    // lowerRight. False with the job's error text.
    struct ResampleRun
    {
        std::string inputFile;
        std::string outputFile;
        std::string modelFile;
        std::string interpolationMethod;
        std::string mapUnits;
        std::string projectionName;
        UTILITIES::Point2D upperLeft;
        UTILITIES::Point2D lowerRight;
        double pixelSize = 0.0;
        int waitTime = -1;
    };
    static bool runResampleProcess(const ResampleRun& run, std::string& error);
    // File to map coordinates of the image and back; an image without an affine map transform
    // (no map information, or located by control points alone) takes its file coordinates as map
    // coordinates. False with the image's error text.
    static bool fileToMap(Image& image, const std::vector<UTILITIES::Point2D>& in,
                          std::vector<UTILITIES::Point2D>& out);
    static bool mapToFile(Image& image, const std::vector<UTILITIES::Point2D>& in,
                          std::vector<UTILITIES::Point2D>& out);
    // The numbers of a control point's text "v#v#...", each wholly a number. False with a reason
    // naming the point (key) and the text that is none.
    static bool readPointCoordinates(const std::string& key, const std::string& text,
                                     std::vector<double>& values, std::string& error);
    // True when the output's map y grows with the row, as in file coordinates: corners holds the
    // output coordinates of the input's file positions (0, 0), (1, 0) and (0, 1) or of any
    // three corners in that order.
    static bool rowsRunDown(const std::vector<UTILITIES::Point2D>& corners);
    // The projection's definition as WKT; empty without a parameter record.
    static std::string projectionWkt(const Projection& projection);

private:
    bool readParameters(const ParameterMap& parameters);
    UTILITIES::Line2D* makeLine(const UTILITIES::Point2D& ul, const UTILITIES::Point2D& ur,
                                const UTILITIES::Point2D& lr, const UTILITIES::Point2D& ll) const;

    bool m_parametersValid = false;
    UTILITIES::FileName m_outputFile;
    Image m_inputImage;
    Projection m_projection;
    bool m_calibrateOnly = false;
    std::string m_mapUnits;
    std::string m_interpolationMethod;
    double m_pixelSize = 0.0;
    int m_waitTime = -1;
    bool m_computeBoundingBox = true;
    bool m_boxInFileCoordinates = true;
    bool m_pixelSizeGiven = false;
    bool m_computeOnly = false;
    UTILITIES::Point2D m_boxUL, m_boxLR, m_boxUR, m_boxLL;
    UTILITIES::Point2D m_footprintUL, m_footprintLR, m_footprintUR, m_footprintLL;
    std::vector<UTILITIES::Point2D> m_inputPoints;
    std::vector<std::shared_ptr<UTILITIES::PointBase>> m_referencePoints;
};
} // namespace IMGJOBS
