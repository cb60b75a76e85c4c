#pragma once

#include "platform/imagine/Polynomial.h"

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct Eeml_Component;

namespace IMAGINE
{
// A transform of point lists, in place. False with a reason when a point cannot be transformed.
class ModelTransform
{
public:
    virtual ~ModelTransform() = default;
    virtual bool transform(std::vector<double>& x, std::vector<double>& y,
                           std::string& error) const = 0;
};
using ModelTransformPtr = std::shared_ptr<const ModelTransform>;

// x' = c[0] + c[1]·x + c[2]·y, y' = c[3] + c[4]·x + c[5]·y.
using AffineCoefficients = std::array<double, 6>;

// A solved geometric model as the model file keeps it: everything needed to rebuild its
// transform from output map coordinates to input map coordinates without the input image.
// File coordinates are pixel centres: file (c, r) is the centre of pixel (c, r).
struct ModelDescription
{
    enum class Kind
    {
        Polynomial,
        RPC,
        SAR
    };

    struct GroundControlPoint
    {
        double pixel; // GDAL's position: 0 is the outer edge of the first pixel
        double line;
        double x;
        double y;
        double z;
    };

    std::string title; // the model's name
    Kind kind = Kind::Polynomial;
    std::string mapUnits;
    std::string projectionName;
    std::string spheroidName;
    std::string datumName;
    std::string projectionWkt; // empty: output map coordinates are taken as they are

    // Polynomial: forward maps output map to input map, reverse the other way. RPC with
    // refinement: forward maps the positions the RPCs give to the control points' positions,
    // reverse the other way.
    Polynomial forward;
    Polynomial reverse;
    bool refined = false;

    // The input image's file-to-map transform; none: file coordinates serve as map coordinates.
    std::optional<AffineCoefficients> fileToMap;

    // RPC (and SAR products that carry them): the coefficients as GDAL's metadata items.
    std::vector<std::pair<std::string, std::string>> rpc;
    // "constant" (height in metres) or "file" (a DEM, GDAL's RPC_DEM).
    std::string elevationSource;
    double elevation = 0.0;
    std::string elevationFile;

    // SAR without RPCs: the product's ground control points and their coordinate system.
    std::vector<GroundControlPoint> gcps;
    std::string gcpWkt;
};

// The transform of a described model from output map to input map coordinates; null with the
// reason when it cannot be built (broken coefficients, a DEM that cannot be opened ...).
ModelTransformPtr buildModelTransform(const ModelDescription& description, std::string& error);
// The inverse of a model's transform (input map to output map): for a polynomial from its reverse
// polynomial, for sensor models by Newton's method on the transform over the sensor's ground;
// null when the model cannot be built or inverted.
ModelTransformPtr buildReverseTransform(const ModelDescription& description);

// Writes the model file (our own XML, see README.md); a file already there is replaced and keeps
// its permissions. False with the reason; no partial file remains.
bool writeModelFile(const std::string& path, const ModelDescription& description,
                    std::string& error);
// Reads a model file written by writeModelFile. False with a reason naming the file.
bool readModelFile(const std::string& path, ModelDescription& description, std::string& error);

// What a geometric model is created for: the input image, the output projection and map units,
// and the control points (input positions in input map coordinates, reference positions in
// output map coordinates).
struct WarpInfo
{
    std::string imageFile;
    unsigned rows = 0;
    unsigned columns = 0;
    std::optional<AffineCoefficients> fileToMap;
    std::string projectionName;
    std::string spheroidName;
    std::string datumName;
    std::string projectionWkt;
    std::string mapUnits;
    std::vector<double> inputX;
    std::vector<double> inputY;
    std::vector<double> referenceX;
    std::vector<double> referenceY;
    // Lines for the running program's protocol (level, text); may be empty.
    std::function<void(int, const std::string&)> report;
};

// A geometric model of the imaging layer. Creating it registers its dialog component in the
// dialog layer ("gi_poly", "gi_ikonos" or "gi_orthosar", frame "warppropframe"); solving reads
// the model's settings back from those parts. The component is removed with the model.
class GeometricModel
{
public:
    // The names of the RPC sensors, in their order.
    static const std::vector<std::string>& rpcSensors();

    // Null with the reason when the name is no model or its component is in use.
    static std::unique_ptr<GeometricModel> create(const WarpInfo& info,
                                                  const std::string& modelName, std::string& error);
    GeometricModel(const GeometricModel&) = delete;
    GeometricModel& operator=(const GeometricModel&) = delete;
    ~GeometricModel();

    // Solves the model from its dialog settings and control points. False with the reason; the
    // transform is then null.
    bool solve(std::string& error);
    // Output map to input map coordinates; null before a successful solve.
    ModelTransformPtr getTransform() const { return m_transform; }
    const ModelDescription& getDescription() const { return m_description; }

private:
    GeometricModel(WarpInfo info, ModelDescription::Kind kind, Eeml_Component* component);

    bool solvePolynomial(std::string& error);
    bool solveRPC(std::string& error);
    bool solveSAR(std::string& error);
    void report(int level, const std::string& text) const;

    WarpInfo m_info;
    Eeml_Component* m_component;
    ModelDescription m_description;
    ModelTransformPtr m_transform;
};
} // namespace IMAGINE
