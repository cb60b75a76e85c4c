/*
 * Copies the values of a component description file into the parts of a registered dialog
 * component. The C entry point reads the whole file first, so a read error changes nothing in the
 * dialog. setParts then looks up the component, each listed frame and each listed part in the
 * order of the file and stops at the first failure. Such a failure comes back as a code and an
 * error report, which the entry point prints and deletes before it returns the code.
 */
#include "dlgparts/dlgparts.h"
#include "eml/eml.h"
#include "utilities/StringHelpers.h"

#include <cstdlib>
#include <exception>
#include <string>

namespace
{
constexpr const char* FUNCTION = "gms_SetFromXML";
constexpr int SEVERITY = 2;
constexpr long COMPONENT_NOT_FOUND = 38;
constexpr long FRAME_NOT_FOUND = 49;
constexpr long PART_NOT_FOUND = 58;
constexpr long PART_NOT_SET = 70;

// Texts of the description are converted to the toolkit's narrow (UTF-8) form; a text that has
// no such form (a lone surrogate) becomes empty and is then not found.
std::string toToolkitText(const std::wstring& text)
{
    std::string narrow;
    if (!UTILITIES::encodeUtf8(text, narrow))
        narrow.clear();
    return narrow;
}

// Walks the description and sets the parts; on the first failure leaves a report in `report`
// and returns its code.
long setParts(const gms::c_component& description, Eerr_ErrorReport*& report)
{
    const std::string componentName = toToolkitText(description.get_name());
    // Shared by all toolkit calls below. A set report leads to a return right after the call, so
    // the pointer is null again before the next one.
    Eerr_ErrorReport* callReport = nullptr;
    Eeml_Component* component = eeml_FindComponentInRoot(componentName.c_str(), &callReport);
    // A null component without a report also counts as not found; the new report then receives a
    // null inner report.
    if (callReport || component == nullptr)
    {
        report = eerr_CreateErrorReport(FUNCTION, COMPONENT_NOT_FOUND, SEVERITY, callReport,
                                        "Error getting the component %s", componentName.c_str());
        return COMPONENT_NOT_FOUND;
    }
    for (std::size_t f = 0; f < description.size_frame(); ++f)
    {
        const gms::c_frameType& frameDescription = description.get_frame(f);
        const std::string frameName = toToolkitText(frameDescription.get_name());
        Eeml_Frame* frame = eeml_FindFrameInComponent(component, frameName.c_str(), &callReport);
        if (callReport || frame == nullptr)
        {
            report = eerr_CreateErrorReport(FUNCTION, FRAME_NOT_FOUND, SEVERITY, callReport,
                                            "Error getting the frame %s", frameName.c_str());
            return FRAME_NOT_FOUND;
        }
        for (std::size_t p = 0; p < frameDescription.size_part(); ++p)
        {
            const gms::c_partType& partDescription = frameDescription.get_part(p);
            const std::string partName = toToolkitText(partDescription.get_name());
            const std::string value = toToolkitText(partDescription.get_value());
            Eeml_Part* part = eeml_FrameFindPart(frame, partName.c_str(), &callReport);
            if (callReport || part == nullptr)
            {
                report = eerr_CreateErrorReport(FUNCTION, PART_NOT_FOUND, SEVERITY, callReport,
                                                "Error getting the part %s", partName.c_str());
                return PART_NOT_FOUND;
            }
            switch (part->type)
            {
            // Numbers in the classic form: the host may have set the user's decimal comma.
            case EEML_PART_REAL:
                eeml_NumberPartValueSet(part, UTILITIES::toDouble(value), &callReport);
                break;
            case EEML_PART_INTEGER:
                eeml_NumberPartValueSet(part, UTILITIES::toInt(value), &callReport);
                break;
            // Part types other than real and integer take the converted text as it is.
            default:
                eeml_StringPartValueSet(part, value.c_str(), &callReport);
                break;
            }
            if (callReport)
            {
                report = eerr_CreateErrorReport(FUNCTION, PART_NOT_SET, SEVERITY, callReport,
                                                "Error setting the part %s", partName.c_str());
                return PART_NOT_SET;
            }
        }
    }
    return 0;
}
} // namespace

extern "C"
{

    // A const array has internal linkage by default; the extern declarations in dlgparts.h,
    // included above, are what make both maps visible to other modules.
    const gms::s_ns_map_entry ns_map_reader[] = {{nullptr, nullptr}};
    const gms::s_ns_map_entry ns_map_writer_1[] = {{nullptr, nullptr}};

    int gms_SetFromXML(const char* fileName)
    {
        const char* path = fileName ? fileName : "";
        try
        {
            lmx::elmx_error readError = lmx::ELMX_OK;
            const gms::c_component description(path, &readError);
            if (readError != lmx::ELMX_OK)
            {
                const std::string reason = lmx::get_error_description(readError);
                esmg_LogMessage(0, nullptr, "Problem with the file %s %s", path, reason.c_str());
                return static_cast<int>(readError);
            }
            Eerr_ErrorReport* report = nullptr;
            const long result = setParts(description, report);
            // setParts creates a report on each path that returns a nonzero code, so without a
            // report the result is 0.
            if (report)
            {
                eerr_PrintErrorReport(report, 0, 0);
                eerr_DeleteErrorReportEx(&report);
            }
            return static_cast<int>(result);
        }
        catch (const std::exception& exception)
        {
            esmg_LogMessage(0, nullptr, "Problem with the file %s %s", path, exception.what());
        }
        catch (...)
        {
            esmg_LogMessage(0, nullptr, "Problem with the file %s %s", path, "unknown failure");
        }
        // Reached only from the two handlers, which keep exceptions from crossing the C boundary.
        return static_cast<int>(lmx::ELMX_UNDEFINED_ERROR);
    }
}
