// Ctrl+C and SIGTERM: a request to stop, seen by the frame loop like the
// window's close button, so the demo ends cleanly (logs closed, threads
// joined) also when it runs headless with no window to close.
#pragma once

namespace fendrel::os {

// Installs the handlers for SIGINT and SIGTERM (and keeps the window
// library from installing its own). Another request half a second or more
// after the first ends the process at once, for a loop that no longer looks.
void InstallTerminationRequestHandler();

// True once SIGINT or SIGTERM arrived. Any thread.
bool TerminationRequested();

}  // namespace fendrel::os
