// The real program on the scripted host: a script of presses on menu entries
// by name and of dialog answers, then the main routine run to its end. The
// batch command, the benchmarks and the program-flow tests all drive the
// program this way, so a page made by one is the page the others make.
#pragma once

#include <memory>
#include <optional>
#include <utility>

#include "app/menu_layout.h"
#include "hosts/script/scripted_host.h"
#include "runtime/runtime.h"
#include "state/program_state.h"

namespace pomurino {

class ScriptedSession {
 public:
  explicit ScriptedSession(RuntimeOptions options = {}) : options_(options) {}
  ScriptedSession(const ScriptedSession&) = delete;
  ScriptedSession& operator=(const ScriptedSession&) = delete;

  ScriptedHost& host() { return host_; }
  const ScriptedHost& host() const { return host_; }

  // Scripts a left press in the middle of the entry's box.
  void Press(MenuEntry entry);
  // Scripts the pointer's move onto the entry.
  void PointAt(MenuEntry entry);

  // What the calendar's cells show beyond the plain month, for the state the
  // run builds.
  void SetDayChoices(days::DayChoices choices) { day_choices_ = std::move(choices); }

  // Starts the runtime and runs the main routine until the program ends;
  // returns its exit code. A runtime that cannot start (no font) ends with the
  // code it reports, its reason in the host's fatal reports.
  int Run();

  // After Run: the state the program ended with.
  bool ran() const { return state_ != nullptr; }
  ProgramState& state() { return *state_; }
  Runtime& runtime() { return *runtime_; }

 private:
  RuntimeOptions options_;
  ScriptedHost host_;
  std::optional<Runtime> runtime_;
  std::unique_ptr<ProgramState> state_;
  days::DayChoices day_choices_;
};

}  // namespace pomurino
