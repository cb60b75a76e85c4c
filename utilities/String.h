#pragma once

#include <list>
#include <string>
#include <vector>

// The program's text type: UTF-32 wide text in the main program, UTF-8 narrow text in the
// imgjobs and scripthost libraries, which build the utilities with UTILITIES_NARROW_STRING.
namespace UTILITIES
{
#ifdef UTILITIES_NARROW_STRING
using Char = char;
using String = std::string;
#define UTXT(s) s
#else
using Char = wchar_t;
using String = std::wstring;
#define UTXT(s) L##s
#endif

using StringList = std::vector<String>;
} // namespace UTILITIES
