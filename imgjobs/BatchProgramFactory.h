#pragma once

#include "imgjobs/ImgjobsExport.h"

#include <memory>
#include <string>
#include <vector>

namespace IMGJOBS
{
class BatchProgram;

// Creates the library's named image-processing programs. Programs are offered only after
// checkLoadableDLLs has found the imaging environment complete.
class IMGJOBS_EXPORT BatchProgramFactory
{
public:
    // Whether the imaging environment is complete (set by checkLoadableDLLs).
    static bool CAN_LOAD_IMAGINE_DLLS;
    // Whether this library has started the dialog layer's session (set by initialiseEML).
    static bool EML_IS_INITIALISED;
    static const char* const KV_IMAGINE_HOME_REG_LOCATION;
    static const char* const KV_IMAGINE_HOME_REG_VARIABLE;

    // A new program of that exact name (case-sensitive), owned by the caller and released with
    // deleteBatchProgram; null for an unknown name, for a program not offered on this platform
    // and for every name before checkLoadableDLLs succeeded.
    static BatchProgram* createBatchProgram(std::string name);
    // Destroys *program and sets it to null; a null address does nothing.
    static void deleteBatchProgram(BatchProgram** program);
    // The fourteen program names in their fixed order.
    static std::vector<std::string> getListOfBatchPrograms();
    // The usage text of the whole library, and of one program (the heading alone for null).
    static std::string buildUsageString();
    static std::string buildUsageString(const BatchProgram* program);

    // Sets the process environment the imaging programs read: "IMAGINE_HOME" (when unset, the
    // folder "imagine" beside this library, if it exists), "IMAGINE_HOME_PATH" and, when unset,
    // "ERDAS_BIN_PATH" (<home>/bin). Without a home the two lines that say so are left in
    // getEnvironmentMessages(); nothing is printed.
    static void initEnvironment();
    // initEnvironment, then checks that the imaging libraries offer what the programs need
    // ("Dll <piece> was not found" in getEnvironmentMessages() for each missing piece); sets
    // "IMAGINE_BATCH_RUN" to "1" when it is unset. Records and returns the outcome in
    // CAN_LOAD_IMAGINE_DLLS. GDAL's drivers are registered afterwards.
    static bool checkLoadableDLLs();
    // checkLoadableDLLs without registering GDAL's drivers when nothing is missing, for a start
    // that may read no image at all: a program's run registers them, and any other GDAL use
    // must come after registerGdalDrivers.
    static bool checkLoadableDLLsOnly();
    // Registers all of GDAL's drivers for the process, once (GDAL_SKIP is honoured).
    static void registerGdalDrivers();
    // Starts the dialog layer's session for the application unless one runs; "IMAGINE_BATCH_RUN"
    // is kept as it was. Returns EML_IS_INITIALISED.
    static bool initialiseEML(std::string applicationName);
    // The messages of the last initEnvironment and checkLoadableDLLs, for the caller to show.
    static std::vector<std::string> getEnvironmentMessages();
    // The library's revision: the commit count and short commit of the repository it was built
    // from, "unknown" when it was not built from a checkout.
    static std::string getRevision();
    // Whether the message is one of initEnvironment's about a missing installation folder:
    // these concern only runs that start the toolkit's programs.
    static bool isHomeMessage(const std::string& message);

private:
    BatchProgramFactory();
    ~BatchProgramFactory();
};
// Owns a program of the factory and hands it back to the factory when it goes.
struct BatchProgramDeleter
{
    void operator()(BatchProgram* program) const
    {
        BatchProgramFactory::deleteBatchProgram(&program);
    }
};
using BatchProgramHandle = std::unique_ptr<BatchProgram, BatchProgramDeleter>;

// createBatchProgram's program in a handle; empty where createBatchProgram gives null.
inline BatchProgramHandle makeBatchProgram(const std::string& name)
{
    return BatchProgramHandle(BatchProgramFactory::createBatchProgram(name));
}
} // namespace IMGJOBS
