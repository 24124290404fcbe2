// The statuses hsim exits with, the whole program's: the loop ends a run
// with them, the command line and the page report them.
#pragma once

namespace hsim {

constexpr int kExitOk = 0;
constexpr int kExitOutputFailed = 1;  // a capture file could not be written
constexpr int kExitUsage = 2;         // bad command line, module or script
constexpr int kExitLeaks = 3;         // blocks or references left at the end, or a heap fault
constexpr int kExitReplayDiverged = 4;  // a replayed frame's pixels differ from the recording's
constexpr int kExitAppletFailed = 5;    // the applet crashed, hung or called exit
// The run was otherwise clean but the applet ran no frame: its start was
// refused, or it set no timer (a missing resource file, say).
constexpr int kExitNoFrame = 6;
// An interrupted run: 128 and the signal, as a shell reports it.
constexpr int kExitInterruptedBase = 128;

}  // namespace hsim
