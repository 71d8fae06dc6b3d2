// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// SIGTERM (the session ending, `kill`), SIGINT (Ctrl+C) and SIGHUP end the event loop the normal
// way, so that the main window's destruction steps still run (the hotkey is released, the
// watchers are stopped) instead of the process dying in the middle of its work. Whatever the
// program is doing, it ends within a second of the signal: when the normal way has not come to
// an end by then (the main thread held up somewhere), the process ends at once.
namespace pv {

// Needs a QApplication; call once before the event loop runs.
void EndEventLoopOnTerminationSignals();
// True once one of those signals has been handled.
bool TerminationRequested();
// The work after the event loop is done (the windows are gone): a signal received before no
// longer ends the process by force.
void TerminationHandled();
// How long after a signal the process is ended by force.
inline constexpr int kTerminationDeadlineMs = 900;

}  // namespace pv
