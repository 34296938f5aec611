// Pictures and page files: the photo into the page's top half, the page saved
// as a bitmap or JPEG file, a saved page loaded back into the page.
#pragma once

#include <string_view>

#include "state/program_state.h"

namespace pomurino {

// The title of the save dialog and of the question before a file is
// replaced; the batch command answers that question by it.
inline constexpr std::u8string_view kSaveDialogTitle = u8"カレンダーの保存";

// The menu commands.
void LoadPhoto(ProgramState& state);
void SaveCalendar(ProgramState& state);
void LoadCalendar(ProgramState& state);

}  // namespace pomurino
