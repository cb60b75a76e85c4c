#pragma once

#include "sqlapi/SAString.h"

// The connection string with every password in it replaced by "********", fit for the protocol:
// "password=" and "pwd=" entries (any letter case, plain, quoted or in braces) and the password
// of a URI ("postgresql://user:secret@host/db", also "?password=").
SAString SAMaskPassword(const SAString& connectionString);
