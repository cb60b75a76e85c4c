/*
 * Holds what importers and exporters share: a copy of their settings group, the declared run-time
 * parameters, and the link to a protocol and a progress handler. Messages are translated here and
 * go to whichever protocol is selected at that moment. For pool jobs, one method copies a file
 * named by a setting into the job folder, and another cuts the job's setting down to the matching
 * bare name.
 */
#include "IOBase.h"

#include "utilities/FileSystem.h"
#include "utilities/StringHelpers.h"
#include "utilities/Translation.h"

namespace ORVANE
{
using UTILITIES::String;

UTILITIES::Format translateFormat(const char* message)
{
    return UTILITIES::Format(UTILITIES::translate(message));
}

// m_ownProtocol is declared after m_protocol and so is not yet constructed here; only its address
// may be taken, not its contents used.
IOBase::IOBase(const String& displayName, const String& typeKey)
    : m_protocol(&m_ownProtocol), m_displayName(displayName), m_typeKey(typeKey)
{
}

void IOBase::setSettings(const UTILITIES::Settings& settings) { m_settings = settings; }

// An element without files or paths of its own has nothing to adjust, which counts as success.
bool IOBase::adjustJobSettings(UTILITIES::Settings&, const String&, const String&) { return true; }

bool IOBase::collectJobFiles(const String&, std::vector<UTILITIES::FileName>&) { return true; }

String IOBase::getLoadDataFileFilter()
{
    return m_settings.getValue(UTILITIES::Settings::FILE_FILTER_LOAD_DATA);
}

UTILITIES::StringList IOBase::getDynamicDataNames() { return m_dynamicData.getNames(); }

const DynamicDataElement& IOBase::getDynamicDataElement(const String& name)
{
    return m_dynamicData.getElement(name);
}

bool IOBase::hasDynamicData(const String& name) { return m_dynamicData.isDeclared(name); }

String IOBase::getDisplayName() const
{
    return UTILITIES::translate(UTILITIES::wideToNarrow(m_displayName));
}

void IOBase::setProtocol(UTILITIES::Protocol* protocol)
{
    // Keeps m_protocol non-null, since the writeProtocol overloads use it unchecked.
    m_protocol = protocol ? protocol : &m_ownProtocol;
}

void IOBase::useOwnProtocol() { m_protocol = &m_ownProtocol; }

void IOBase::adjustPathSettingForJob(UTILITIES::Settings& jobSettings, const String& key)
{
    // Reads this element's own value, not the one in jobSettings, as copyJobFile does, so both
    // derive the same name: /data/map.xml becomes map.xml.
    const UTILITIES::FileName path = UTILITIES::fileNameOnDisk(m_settings.getValue(key));
    jobSettings.setValue(key, path.getFileName(), false);
}

void IOBase::copyJobFile(const String& jobFolder, const String& key,
                         std::vector<UTILITIES::FileName>& files)
{
    // A program or file without extension is a file all the same.
    const UTILITIES::FileName source = UTILITIES::fileNameOnDisk(m_settings.getValue(key));
    UTILITIES::FileName target(source);
    String folder = jobFolder;
    if (!folder.empty() && folder.back() != UTXT('/'))
        folder += UTXT('/');
    target.setDirectory(folder);
    UTILITIES::copyFile(source.getFullPath(), target.getFullPath());
    files.push_back(target);
}

void IOBase::writeProtocol(const char* message, unsigned int level)
{
    m_protocol->writeLine(UTILITIES::translate(message), level);
}

void IOBase::writeProtocol(const String& text, unsigned int level)
{
    m_protocol->writeLine(text, level);
}

void IOBase::writeProtocol(const UTILITIES::Format& format, unsigned int level)
{
    m_protocol->writeLine(format, level);
}

void IOBase::setStatus(const char* message)
{
    getProgressHandler()->setStatus(UTILITIES::translate(message));
}

bool IOBase::isCanceled() const { return getProgressHandler()->isCanceled(); }
} // namespace ORVANE
