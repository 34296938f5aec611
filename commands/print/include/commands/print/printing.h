// Printing the page on the default printer at the paper size the user picks.
#pragma once

#include <string>

#include "state/program_state.h"

namespace pomurino {

// The caption of the question before printing on that paper ("H", "B" or
// "A"), in UTF-8; the batch command answers that question by it.
std::string PrintQuestionTitle(const std::string& paper_kind);

// The caption of the notice that follows the question when the printer has
// no such paper and prints on another sheet, in UTF-8.
std::string PaperNoticeTitle();

// The menu command.
void PrintCalendar(ProgramState& state);

}  // namespace pomurino
