#pragma once

// The module beside the executable that holds the window, and the function that runs it: it
// takes the process's arguments and returns the exit status.
#define ORVANE_WINDOW_MODULE "libOrvaneWindow.so"
#define ORVANE_RUN_WINDOW orvaneRunWindow
#define ORVANE_RUN_WINDOW_NAME "orvaneRunWindow"

extern "C" int ORVANE_RUN_WINDOW(int argc, char** argv);
