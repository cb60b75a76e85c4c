#pragma once

// The library is built with hidden visibility; only what carries this mark is exported.
#define IMGJOBS_EXPORT __attribute__((visibility("default")))
