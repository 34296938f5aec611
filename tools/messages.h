// The batch command's own words (help, messages, progress) in the user's
// language, through gettext. Texts of the program itself come as they are.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace pomurino::batch {

// Chooses the messages language from the environment and finds the
// catalogue: where POMURINO_LOCALEDIR says, else a build tree's beside the
// program (in "locale", when only the user or root can write there), else
// the installed one.
void UseTheUsersLanguage();

// Marks a text for translation where it is declared; Tr() translates it
// where it is shown.
constexpr const char* N_(const char* text) {
  return text;
}
const char* Tr(const char* text);

// `count` in the words its number takes ("1 photo", "2 photos"), the "%s" of
// the chosen form replaced by the number.
std::string TrCount(const char* one, const char* many, unsigned long count);

// `text` with each "%s" replaced by the next of `values`, in order, so a
// translation keeps the places of the values it moves around.
std::string Fill(std::string_view text, std::initializer_list<std::string_view> values);

}  // namespace pomurino::batch
