// Printing the page on the default printer at the paper size the user picks.
#pragma once

#include <string>

#include "state/program_state.h"

namespace pomurino {

// The menu command.
void PrintCalendar(ProgramState& state);

}  // namespace pomurino
