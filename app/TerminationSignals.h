#pragma once
// SIGTERM (the session ending, `kill`), SIGINT (Ctrl+C) and SIGHUP end the event loop the normal
// way, so that the main window's destruction steps still run (the hotkey is released, the
// watchers are stopped) instead of the process dying in the middle of its work.
namespace pv {

// Needs a QApplication; call once before the event loop runs.
void EndEventLoopOnTerminationSignals();
// True once one of those signals has been handled.
bool TerminationRequested();

}  // namespace pv
