// The routines of the application shell: the main routine, the menu screen
// with its hover highlight and click dispatch, and the error handler. The
// commands behind the entries are the subsystems'.
#pragma once

#include "state/program_state.h"

namespace pomurino {

void MainRoutine(ProgramState& state);

// Menu screen and dispatch.
void DrawMenuScreen(ProgramState& state);
void SetUpMenuItems(ProgramState& state);
void DrawMenuTexts(ProgramState& state);
void ReadMouse(ProgramState& state);
void HoverPass(ProgramState& state);
void MenuClick(ProgramState& state);

// The error handler.
void RuntimeErrorHandler(ProgramState& state);

}  // namespace pomurino
