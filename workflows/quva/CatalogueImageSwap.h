#pragma once

#include "utilities/FileName.h"
#include "utilities/String.h"
#include "workflows/quva/ProcessJournal.h"

#include <json/value.h>

#include <string>
#include <vector>

namespace ORVANE
{
// Replaces the files of a catalogued image by a new image so that its catalogued name always
// holds a complete image, the old or the new one, whenever the process ends, a kill included.
// A journal in the user's folder names every file of the swap and the catalogue entry as it
// was; a later run finds the journals of processes that ended and takes their swaps back, or,
// when the new entry already stood, finishes them.
class CatalogueImageSwap
{
public:
    // How far a swap had come.
    enum class Phase
    {
        PREPARING, // new files staged and old ones copied aside; the catalogued files unchanged
        SWAPPING,  // new files renamed into place; the entry may be the old one, none or the new
        ADDED,     // the new entry stands; only the old copies are left to remove
        RESTORING  // the files are back; only the old entry is left to put back
    };

    CatalogueImageSwap();
    ~CatalogueImageSwap();
    CatalogueImageSwap(const CatalogueImageSwap&) = delete;
    CatalogueImageSwap& operator=(const CatalogueImageSwap&) = delete;

    // The journals that processes of this host left when they ended.
    std::vector<UTILITIES::String> findAbandoned() const { return m_journal.findAbandoned(); }

    // Stages image (and its index file) beside target and copies the catalogued files aside;
    // entry is the catalogue entry as it stands. False with the reason when a file step failed;
    // everything done is then taken back.
    bool prepare(const UTILITIES::FileName& image, const UTILITIES::FileName& target,
                 const Json::Value& entry);
    // Renames the staged files into place and removes the old image's other files.
    bool swap();
    // Records that the new entry stands.
    bool markAdded();
    // Removes the old copies and the journal: the swap is done.
    void finish();
    // Puts the old files back and removes the new ones; the journal stays, in phase RESTORING,
    // until forget, so that a process ending before the old entry is back leaves it to a later
    // run.
    bool restoreFiles();
    // Removes the journal.
    void forget();

    // Reads the journal of an ended process; false with the reason when it cannot be read.
    bool load(const UTILITIES::String& journal);

    Phase phase() const { return m_phase; }
    const UTILITIES::String& target() const { return m_target; }
    const Json::Value& entry() const { return m_entry; }
    const UTILITIES::String& getErrorMessage() const { return m_error; }
    // The system's reason for the last failure ("No space left on device"); empty when it has
    // none.
    const UTILITIES::String& getErrorReason() const { return m_reason; }

private:
    struct Step
    {
        UTILITIES::String temporary; // the staged new file or the old file's copy
        UTILITIES::String path;      // the catalogued path it belongs to
    };

    bool write(Phase phase);
    bool fail(const UTILITIES::String& message);
    // fail, with errno's text as the reason.
    bool failWithReason(const UTILITIES::String& message);

    ProcessJournal m_journal;
    UTILITIES::String m_target;
    Json::Value m_entry;
    std::vector<Step> m_staged;
    std::vector<Step> m_aside;
    Phase m_phase = Phase::PREPARING;
    bool m_written = false;
    UTILITIES::String m_error;
    UTILITIES::String m_reason;
};
} // namespace ORVANE
