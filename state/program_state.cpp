/*
 * Both functions go straight to the runtime's input mode: 2 is off, 1 on.
 */
#include "state/program_state.h"

namespace pomurino {

void ImeOff(ProgramState& state) {
  state.rt.SetImeMode(2);
}
void ImeOn(ProgramState& state) {
  state.rt.SetImeMode(1);
}

}  // namespace pomurino
