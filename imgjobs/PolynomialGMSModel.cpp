/*
 * Describes a polynomial geometric model for rectification as a component with one setting, the
 * order. setParameters must succeed before buildComponentDescription, which writes the stored
 * order into the component.
 */
#include "imgjobs/PolynomialGMSModel.h"

#include "utilities/StringHelpers.h"

#include <new>

namespace IMGJOBS
{
namespace
{
constexpr const char* NAME = "Polynomial";
constexpr const char* POLYNOMIAL_ORDER = "polynomialOrder";

void usageLine(std::ostream& out, int blanks, const char* text)
{
    out << std::string(static_cast<std::size_t>(blanks), ' ') << text << '\n';
}
} // namespace

// Gives null when memory runs out instead of throwing; the constructor also hands this function to
// the base class.
GMSCreator* createPolynomialGMSModel() { return new (std::nothrow) PolynomialGMSModel(); }

PolynomialGMSModel::PolynomialGMSModel() : GMSCreator(NAME, createPolynomialGMSModel) {}

PolynomialGMSModel::~PolynomialGMSModel() = default;

void PolynomialGMSModel::writeUsage(std::ostream& out) const
{
    // The 23 blanks and the 18 characters up to "<" make 41, the indent of the continuation line.
    usageLine(out, 23, "-polynomialOrder=<Order of polynomial to be used");
    usageLine(out, 41, "for rectification>");
}

bool PolynomialGMSModel::setParameters(const ParameterMap& parameters)
{
    const auto order = parameters.find(POLYNOMIAL_ORDER);
    if (order == parameters.end())
    {
        setErrorMessage("Parameter 'polynomialOrder' not found.");
        return false;
    }
    const int value = UTILITIES::toInt(order->second);
    // Checked while still signed: -1 cast to unsigned would become a huge order. A rejected value
    // leaves the stored order unchanged.
    if (value < 1)
    {
        setErrorMessage("Polynomial order must be one or higher.");
        return false;
    }
    m_polynomialOrder = static_cast<unsigned>(value);
    return true;
}

std::string PolynomialGMSModel::buildComponentDescription(const Image&, const Projection&,
                                                          const std::string&)
{
    setComponentName("gi_poly");
    const std::size_t frame = addFrame("warppropframe");
    addPart(frame, "polyorder", UTILITIES::toString(m_polynomialOrder));
    setFilePrefix("poly");
    return NAME;
}
} // namespace IMGJOBS
