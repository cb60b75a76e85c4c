#pragma once

#include <string>

// Writing a user's file through a temporary name in its folder, so that the file appears under
// its own name only when it is complete. Paths are UTF-8. A temporary is named
// ".orvane-<pid>-<random>-<host>.tmp": short whatever the target's name (names up to the file
// system's limit work), hidden, and never ending in an image extension, so that no image pattern
// of a later import lists it. It is created like any new file of the user (0666 less the umask,
// default ACLs of the folder), not private as mkstemp makes it.
namespace UTILITIES
{
// Creates the temporary for target in target's folder (or the working folder) and returns its
// open descriptor (close-on-exec), or -1 with errno set. The first call for a folder removes the
// user's temporaries that processes of this host left there when they ended without cleaning up
// (killed); temporaries of running processes, other hosts and other users are left alone.
int createTemporaryFor(const std::string& target, std::string& temporary);

// Gives temporary the name target without ever replacing a file that exists meanwhile. With
// numbered, a taken name makes it try "<stem>_1<ext>", "<stem>_2<ext>" ... (the extension is the
// base name's text from its last "."), up to the 10000th number. published receives the name
// given. False with errno set (EEXIST: every name tried is taken); temporary is then unchanged.
bool publishTemporary(const std::string& temporary, const std::string& target, bool numbered,
                      std::string& published);

// Removes, from folder, this user's temporaries of processes of this host that no longer run.
void removeStaleTemporaries(const std::string& folder);

// True when name (without folder) has the form of a temporary made by createTemporaryFor.
bool isTemporaryName(const std::string& name);

// errno's text in the classic locale ("No space left on device").
std::string describeSystemError(int error);
} // namespace UTILITIES
