// Clean-up that must run however the process ends: at a normal exit (through atexit)
// and at a fatal stop, whose handler ends the process at once without running atexit
// work (it calls runExitCleanups() first). Used for files that would otherwise pile up
// in shared folders, such as the request filter's socket.
//
// addExitCleanup() from any thread; each clean-up runs once, on the exiting thread.
#pragma once

namespace platform {

void addExitCleanup(void (*cleanup)());
// Runs every clean-up added so far, latest first; later calls run only ones added since.
void runExitCleanups();

}  // namespace platform
