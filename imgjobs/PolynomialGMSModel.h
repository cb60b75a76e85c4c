#pragma once

#include "imgjobs/GMSCreator.h"

namespace IMGJOBS
{
// The polynomial model of the given order, solved from control points.
class PolynomialGMSModel : public GMSCreator
{
public:
    PolynomialGMSModel();
    ~PolynomialGMSModel() override;

    void writeUsage(std::ostream& out) const override;
    bool setParameters(const ParameterMap& parameters) override;
    std::string buildComponentDescription(const Image& inputImage,
                                          const Projection& outputProjection,
                                          const std::string& mapUnit) override;

private:
    unsigned m_polynomialOrder = 0;
};

GMSCreator* createPolynomialGMSModel();
} // namespace IMGJOBS
