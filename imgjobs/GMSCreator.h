#pragma once

#include "dlgparts/ComponentXML.h"
#include "imgjobs/GMSModelRegistry.h"
#include "platform/imagine/GeometricModel.h"
#include "utilities/ErrorHandler.h"
#include "utilities/FileName.h"
#include "utilities/Point2D.h"
#include "utilities/PointBase.h"
#include "utilities/Protocol.h"

#include <cstddef>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace IMGJOBS
{
class Image;
class PrivateFolder;
class Projection;

// The transform of a solved model: output map coordinates to input map coordinates (file
// coordinates for an input image without map information).
using ExfrXForm = IMAGINE::ModelTransformPtr;

// Base of the geometric models that rectify an image: a model describes its dialog settings as
// a component description, and the base turns that description and the control points into a
// solved model, its model file (".gms") and the error of every control point. The reason of a
// failure is the error text.
class GMSCreator : public UTILITIES::ErrorHandler
{
public:
    using ParameterMap = std::map<std::string, std::string>;

    GMSCreator(const GMSCreator&) = delete;
    GMSCreator& operator=(const GMSCreator&) = delete;

    // Builds, solves and writes the model for the input image. True when the model file was
    // written; the component file of the call is gone either way.
    virtual bool create(const Image& inputImage, const Projection& outputProjection,
                        const std::string& mapUnit);
    virtual void writeUsage(std::ostream& out) const;
    virtual bool setParameters(const ParameterMap& parameters);
    // Fills the component description and the file prefix; returns the model's name in the
    // imaging layer.
    virtual std::string buildComponentDescription(const Image& inputImage,
                                                  const Projection& outputProjection,
                                                  const std::string& mapUnit) = 0;
    virtual ExfrXForm computeTransform(const IMAGINE::GeometricModel& model,
                                       const Image& inputImage);
    virtual ~GMSCreator();

    // Takes both lists when they are equally long and not empty; otherwise empties both.
    void
    setControlPoints(const std::vector<UTILITIES::Point2D>& inputPoints,
                     const std::vector<std::shared_ptr<UTILITIES::PointBase>>& referencePoints);
    // Where the model's notes go (elevation used, no terrain correction) and the messages of the
    // dialog layer while the model is set up; not owned. Null: nowhere.
    void setProtocol(UTILITIES::Protocol* protocol) { m_protocol = protocol; }

    const ExfrXForm& getXForm() const { return m_xform; }
    const UTILITIES::FileName& getModelFile() const { return m_modelFile; }
    const std::vector<double>& getPointErrors() const { return m_pointErrors; }
    const std::vector<UTILITIES::Point2D>& getResiduals() const { return m_residuals; }
    const gms::c_component& getComponent() const { return m_component; }

    // Writes the component description to a new file of this call (mode 0600) in the object's
    // private folder below the temporary folder ($TMPDIR, else /tmp) and returns its name. The
    // folder, with the model file, goes with the object.
    UTILITIES::FileName writeComponentFile();
    // Creates the model, sets its dialog parts from the component file, solves it and writes
    // the model file. Deletes the component file.
    bool createGMSFile(const std::string& modelName, const Image& inputImage,
                       const UTILITIES::FileName& componentFile, const Projection& outputProjection,
                       const std::string& mapUnit);
    // Writes the solved model to the model file.
    bool createGMSFile(const std::string& modelFilePath, const IMAGINE::GeometricModel& model);

protected:
    GMSCreator(const std::string& name, GMSModelFactory factory);

    void setComponentName(const std::string& name);
    // The index of the new frame.
    std::size_t addFrame(const std::string& name);
    // Does nothing for an index that names no frame.
    void addPart(std::size_t frameIndex, const std::string& name, const std::string& value);
    void setFilePrefix(const std::string& prefix);
    UTILITIES::Protocol& protocol() const;

private:
    bool m_hasControlPoints = false;
    ExfrXForm m_xform;
    UTILITIES::FileName m_modelFile;
    std::string m_filePrefix;
    bool m_generateFileName = true;
    gms::c_component m_component;
    std::vector<UTILITIES::Point2D> m_inputPoints;
    std::vector<std::shared_ptr<UTILITIES::PointBase>> m_referencePoints;
    std::vector<UTILITIES::Point2D> m_residuals;
    std::vector<double> m_pointErrors;
    UTILITIES::Protocol* m_protocol = nullptr;
    std::unique_ptr<PrivateFolder> m_privateFolder;

    // Creates the private folder (mode 0700) on first use; empty when it cannot be created.
    std::string privateFolder();
};
} // namespace IMGJOBS
