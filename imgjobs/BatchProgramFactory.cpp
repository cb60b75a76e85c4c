/*
 * Offers the programs by name from one fixed table, behind a check of the imaging environment. The
 * check sets the home variables, collects a message for each missing piece and records its outcome
 * in a static flag; until that flag is true, createBatchProgram returns null whatever the name.
 * The name list and the usage texts do not depend on the flag. Flags and messages are shared by
 * the whole process and no lock is taken here, so the set-up belongs before the start of threads
 * that use them.
 */
#include "BatchProgramFactory.h"

#include "AutoSyncProgram.h"
#include "BatchProgram.h"
#include "BlockFileProgram.h"
#include "CreateAOIProgram.h"
#include "CreateSubsetProgram.h"
#include "GMAffineProgram.h"
#include "GMPolynomialProgram.h"
#include "ImageAnalysisProgram.h"
#include "ImagineBatchProgram.h"
#include "ImagineSettingsProgram.h"
#include "PanSharpenProgram.h"
#include "QueryImagineProgram.h"
#include "ReadShapeFileProgram.h"
#include "RelativeStereoPairProgram.h"
#include "ResampleProgram.h"
#include "platform/eml/Session.h"
#include "platform/imagine/Environment.h"

#include <memory>

namespace IMGJOBS
{
bool BatchProgramFactory::CAN_LOAD_IMAGINE_DLLS = false;
bool BatchProgramFactory::EML_IS_INITIALISED = false;
const char* const BatchProgramFactory::KV_IMAGINE_HOME_REG_LOCATION =
    "KV_IMAGINE_HOME_REG_LOCATION";
const char* const BatchProgramFactory::KV_IMAGINE_HOME_REG_VARIABLE =
    "KV_IMAGINE_HOME_REG_VARIABLE";

namespace
{
const char* const VARIABLE_HOME = "IMAGINE_HOME";
const char* const VARIABLE_HOME_PATH = "IMAGINE_HOME_PATH";
const char* const VARIABLE_BIN_PATH = "ERDAS_BIN_PATH";
const char* const VARIABLE_BATCH_RUN = "IMAGINE_BATCH_RUN";
const char* const SESSION_NAME = "Orvane";
const char* const HOST_NAME = "VE_VUROR";
const char* const HOME_MISSING = "unable to set environment variable IMAGINE_HOME";
const char* const HOME_HINT = "use environment variables KV_IMAGINE_HOME_REG_LOCATION and "
                              "KV_IMAGINE_HOME_REG_VARIABLE to provide the correct registry "
                              "location";

// Gives each program class a plain function of one common type, because the address of a
// constructor cannot be put into the table.
template <typename Program> BatchProgram* create() { return new Program(); }

struct ProgramEntry
{
    const char* name;
    BatchProgram* (*create)(); // null: not offered on this platform yet
};

// The fixed order of the programs: the order of the list and of the name comparisons.
const ProgramEntry PROGRAMS[] = {
    {"createAOI", &create<CreateAOIProgram>},
    {"createSubset", &create<CreateSubsetProgram>},
    {"runImagineBatch", &create<ImagineBatchProgram>},
    {"getImageProperties", &create<ImageAnalysisProgram>},
    {"readShapeFile", &create<ReadShapeFileProgram>},
    {"executeGMAffine", &create<GMAffineProgram>},
    {"executeGMPolynomial", &create<GMPolynomialProgram>},
    {"queryImagine", &create<QueryImagineProgram>},
    {"blockFileProgram", &create<BlockFileProgram>},
    {"autosyncImage", &create<AutoSyncProgram>},
    {"rspProgram", &create<RelativeStereoPairProgram>},
    {"resampleProgram", &create<ResampleProgram>},
    {"imagineSettings", &create<ImagineSettingsProgram>},
    {"panSharpening", &create<PanSharpenProgram>},
};

// The list is built at the first call, so code that runs during static initialisation finds it
// constructed too.
std::vector<std::string>& environmentMessages()
{
    static std::vector<std::string> messages;
    return messages;
}

std::string usageHeading()
{
    return std::string(HOST_NAME) + " program:\n\n" + "Usage     :  " + HOST_NAME +
           "[.exe] [program] [parameters of program]...\n\n";
}
} // namespace

BatchProgram* BatchProgramFactory::createBatchProgram(std::string name)
{
    if (!CAN_LOAD_IMAGINE_DLLS)
        return nullptr;
    for (const ProgramEntry& entry : PROGRAMS)
        if (name == entry.name)
            return entry.create != nullptr ? entry.create() : nullptr;
    return nullptr;
}

void BatchProgramFactory::deleteBatchProgram(BatchProgram** program)
{
    if (program == nullptr)
        return;
    // Deleting null does nothing, and the pointer is null afterwards, so a second call with the
    // same address has no effect.
    delete *program;
    *program = nullptr;
}

std::vector<std::string> BatchProgramFactory::getListOfBatchPrograms()
{
    std::vector<std::string> names;
    for (const ProgramEntry& entry : PROGRAMS)
        names.emplace_back(entry.name);
    return names;
}

std::string BatchProgramFactory::buildUsageString()
{
    std::string usage = usageHeading();
    usage += "   Select program to see their parameters !\n\n";
    usage += "PROGRAMS :\n";
    for (const std::string& name : getListOfBatchPrograms())
        usage += "      --" + name + "\n\n";
    return usage;
}

std::string BatchProgramFactory::buildUsageString(const BatchProgram* program)
{
    std::string usage = usageHeading();
    if (program != nullptr)
        usage += program->getUsageString();
    return usage;
}

void BatchProgramFactory::initEnvironment()
{
    std::vector<std::string>& messages = environmentMessages();
    // Each check starts with an empty list. checkLoadableDLLsOnly adds its missing pieces after
    // this call; the other way round they would be lost.
    messages.clear();
    const std::string home = IMAGINE::findImagineHome();
    if (home.empty())
    {
        // isHomeMessage recognises these two lines by comparing the whole text, so they must go
        // into the list unchanged.
        messages.emplace_back(HOME_MISSING);
        messages.emplace_back(HOME_HINT);
        return;
    }
    if (IMAGINE::getEnvironment(VARIABLE_HOME).empty())
        IMAGINE::setEnvironment(VARIABLE_HOME, home);
    // Written on every call that finds a home, unlike the variables before and after it, which
    // keep a value already set. For the home "/opt/imagine" the value is
    // "/opt/imagine:/opt/imagine/fixes".
    IMAGINE::setEnvironment(VARIABLE_HOME_PATH, home + ":" + home + "/fixes");
    if (IMAGINE::getEnvironment(VARIABLE_BIN_PATH).empty())
        IMAGINE::setEnvironment(VARIABLE_BIN_PATH, home + "/bin");
}

bool BatchProgramFactory::checkLoadableDLLs()
{
    // The drivers are registered even when pieces are missing, and the result is that of the check
    // alone.
    const bool complete = checkLoadableDLLsOnly();
    registerGdalDrivers();
    return complete;
}

void BatchProgramFactory::registerGdalDrivers() { IMAGINE::ensureGdal(); }

bool BatchProgramFactory::checkLoadableDLLsOnly()
{
    initEnvironment();
    const std::vector<std::string> missing = IMAGINE::findMissingPieces();
    for (const std::string& piece : missing)
        environmentMessages().push_back("Dll " + piece + " was not found");
    // Assigned on every call, so a later check that finds a piece missing withdraws the programs
    // again.
    CAN_LOAD_IMAGINE_DLLS = missing.empty();
    if (CAN_LOAD_IMAGINE_DLLS && IMAGINE::getEnvironment(VARIABLE_BATCH_RUN).empty())
        IMAGINE::setEnvironment(VARIABLE_BATCH_RUN, "1");
    return CAN_LOAD_IMAGINE_DLLS;
}

bool BatchProgramFactory::initialiseEML(std::string applicationName)
{
    // A session that is running but was not started here leaves the flag false, so the caller gets
    // false although a session exists.
    if (EML_IS_INITIALISED || EML::Session::isStarted())
        return EML_IS_INITIALISED;
    // The dialog layer must not see the batch flag while its session starts.
    const bool batchRun = !IMAGINE::getEnvironment(VARIABLE_BATCH_RUN).empty();
    if (batchRun)
        IMAGINE::unsetEnvironment(VARIABLE_BATCH_RUN);
    const bool started =
        EML::Session::start(applicationName, {"-privatesession", "-sessionname", SESSION_NAME});
    // Done before the outcome is looked at, so the flag is set again after a failed start too.
    if (batchRun)
        IMAGINE::setEnvironment(VARIABLE_BATCH_RUN, "1");
    // A failed start leaves the flag false, so a later call can try again.
    if (started)
        EML_IS_INITIALISED = true;
    return EML_IS_INITIALISED;
}

std::vector<std::string> BatchProgramFactory::getEnvironmentMessages()
{
    // Returned as a copy, so the caller's list survives the clearing by the next check.
    return environmentMessages();
}

bool BatchProgramFactory::isHomeMessage(const std::string& message)
{
    return message == HOME_MISSING || message == HOME_HINT;
}
} // namespace IMGJOBS
