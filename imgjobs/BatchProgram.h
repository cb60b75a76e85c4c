#pragma once

#include "imgjobs/ImgjobsExport.h"
#include "utilities/Progressor.h"
#include "utilities/Protocol.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace IMGJOBS
{
// A named image-processing program of the library: run with a map of text parameters, it writes
// its messages to the protocol handed over by the caller, reports progress to the caller's
// handler and leaves its results as texts (and, for one program, rows of numbers). Programs are
// created and released only through BatchProgramFactory. Texts are UTF-8.
class IMGJOBS_EXPORT BatchProgram : public UTILITIES::Progressor
{
public:
    using ParameterMap = std::map<std::string, std::string>;
    using ResultMap = std::map<std::string, std::string>;
    using ResultTable = std::vector<std::vector<double>>;

    BatchProgram(const BatchProgram&) = delete;
    BatchProgram& operator=(const BatchProgram&) = delete;
    ~BatchProgram() override;

    // The handler is not owned; null returns to the program's own handler.
    void setProgressHandler(UTILITIES::ProgressHandler* handler) override;
    void resetProgressHandler() override;
    virtual std::string getUsageString() const = 0;
    // True when the program did its work. No exception leaves a run: an unexpected failure is
    // one protocol line and false.
    virtual bool runProgram(ParameterMap parameters);
    virtual std::string getProgramName() const = 0;

    // Takes ownership of the protocol (normally a UTILITIES::ProtocolProxy over the caller's
    // own); the protocol held before is deleted. Null returns to the built-in protocol, which
    // discards every line. Handing over the protocol in use changes nothing. Always true.
    bool setProtocol(UTILITIES::Protocol* protocol);

    const ResultMap& getResult() const { return m_result; }
    ResultTable getResultTable() const { return m_resultTable; }

protected:
    BatchProgram();

    bool usesDefaultProtocol() const { return m_protocol == &m_defaultProtocol; }
    UTILITIES::Protocol& protocol() const { return *m_protocol; }
    // A line without message level, and one at a message level.
    void writeLine(const std::string& text) const;
    void writeLine(const std::string& text, unsigned int level) const;
    // The narrow status text of the handler in use.
    void setStatus(const std::string& status);
    // Runs the work of runProgram; an exception becomes one protocol line and false. GDAL's
    // drivers are registered first, unless the program reads no images.
    bool runGuarded(const std::function<bool()>& work, bool readsImages = true);

    UTILITIES::Protocol* m_protocol;
    UTILITIES::Protocol m_defaultProtocol;
    ResultMap m_result;
    ResultTable m_resultTable;
};
} // namespace IMGJOBS
