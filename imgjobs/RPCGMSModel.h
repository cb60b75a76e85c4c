#pragma once

#include "imgjobs/GMSCreator.h"

namespace IMGJOBS
{
// The model of satellite images delivered with rational polynomial coefficients, optionally
// refined by a polynomial through control points.
class RPCGMSModel : public GMSCreator
{
public:
    RPCGMSModel();
    ~RPCGMSModel() override;

    // The sensors in the order the usage lists them.
    static const std::vector<std::string>& getSupportedRPCSensors();
    static bool isRPCSensorSupported(const std::string& sensor);

    void writeUsage(std::ostream& out) const override;
    bool setParameters(const ParameterMap& parameters) override;
    std::string buildComponentDescription(const Image& inputImage,
                                          const Projection& outputProjection,
                                          const std::string& mapUnit) override;

private:
    std::string m_rpcSensor;
    bool m_refineModel = false;
    // Unused while the model is not refined; 1 until an order is given.
    int m_polynomialOrder = 1;
    // 0 elevation file, 1 constant elevation, 2 the default elevation.
    int m_elevationSource = 2;
    UTILITIES::FileName m_elevationFile;
    double m_elevation = 0.0;
    std::string m_elevationUnit = "meters";
};

GMSCreator* createRPCGMSModel();
} // namespace IMGJOBS
