#pragma once

// The library is built with hidden visibility; only the classes marked with this are exported.
#define SCRIPTHOST_API __attribute__((visibility("default")))

// Python's object type, declared as Python.h declares it, so that callers need no Python headers.
struct _object;
typedef _object PyObject;
