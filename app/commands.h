// The commands behind the menu entries and the routines of the application
// shell; each takes the program state and returns when done or cancelled.
#pragma once

#include "app/program_state.h"

namespace pomurino {

// Main routine and its pieces.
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

// Commands.
void LoadPhoto(ProgramState& state);
void MakeCalendar(ProgramState& state);
void PrintCalendar(ProgramState& state);
void SaveCalendar(ProgramState& state);
void LoadCalendar(ProgramState& state);

// Calendar pieces.
void LayOutMonth(ProgramState& state);
void DrawCalendar(ProgramState& state);
int DayColour(ProgramState& state, int column, int day);

}  // namespace pomurino
