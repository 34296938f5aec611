/*
 * Presses or points at the centres of menu entries through the host, and runs the program's main
 * routine to its exit code.
 */
#include "tools/scripted_session.h"

#include "app/main_routine.h"

namespace pomurino {

void ScriptedSession::Press(MenuEntry entry) {
  const Point at = MenuEntryCentre(entry);
  host_.Press(at.x, at.y);
}

void ScriptedSession::PointAt(MenuEntry entry) {
  const Point at = MenuEntryCentre(entry);
  host_.MovePointer(at.x, at.y);
}

int ScriptedSession::Run() {
  try {
    runtime_.emplace(host_, options_);
  } catch (const ProgramEnd& end) {
    // Catches only an end thrown while the runtime is made.
    return end.exit_code;
  }
  state_ = std::make_unique<ProgramState>(*runtime_);
  state_->calendar.choices = day_choices_;
  return RunMainRoutine(*state_);
}

}  // namespace pomurino
