// The program's entry: builds the runtime and the program state on a host and
// runs the main routine to its end.
#pragma once

#include "runtime/host.h"

namespace pomurino {

struct ProgramState;

// Runs the program on the host; returns the exit code.
int RunProgram(Host& host);

// Runs the main routine on a state built by the caller (tests keep the state
// to look at it afterwards); returns the exit code.
int RunMainRoutine(ProgramState& state);

}  // namespace pomurino
