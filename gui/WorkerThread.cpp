/*
 * Sets up the state shared by the workers, with no parent object to delete the thread.
 */
#include "WorkerThread.h"

namespace GUI
{
WorkerThread::WorkerThread(ORVANE::OrvaneProject* project) : QThread(nullptr), m_project(project) {}
} // namespace GUI
