// The program's entry: builds the runtime and the program state on a host and
// runs the main routine to its end.
#pragma once

#include "platform/host.h"

namespace pomurino {

// Runs the program on the host; returns the exit code.
int RunProgram(Host& host);

}  // namespace pomurino
