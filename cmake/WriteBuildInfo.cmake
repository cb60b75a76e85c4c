# Writes BuildInfo.h with the build date ("Mmm dd yyyy", as the compilers' __DATE__) and the
# revision of the source repository (commit count and short commit, "unknown" outside a
# checkout). Run at every build; the header is replaced only when its content changes.
# Input: SOURCE_DIR, OUTPUT.
string(TIMESTAMP date "%b %d %Y")
set(revision "unknown")
find_program(GIT git)
if(GIT)
    execute_process(COMMAND ${GIT} -C ${SOURCE_DIR} rev-list --count HEAD
        OUTPUT_VARIABLE count RESULT_VARIABLE count_result
        OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    execute_process(COMMAND ${GIT} -C ${SOURCE_DIR} rev-parse --short HEAD
        OUTPUT_VARIABLE commit RESULT_VARIABLE commit_result
        OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(count_result EQUAL 0 AND commit_result EQUAL 0)
        set(revision "${count} (${commit})")
    endif()
endif()
file(WRITE ${OUTPUT}.new
    "#pragma once\n\n#define ORVANE_BUILD_DATE \"${date}\"\n#define ORVANE_BUILD_REVISION \"${revision}\"\n")
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
