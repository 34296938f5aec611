#include "messages.h"

#include <libintl.h>
#include <stdlib.h>

#include <clocale>

namespace pomurino::batch {
namespace {

constexpr const char* kDomain = "pomurino-batch";

}  // namespace

void UseTheUsersLanguage() {
  std::setlocale(LC_ALL, "");
  // The program reads typed numbers and writes them back in one form, as the
  // window does; a comma for a decimal point would change its answers.
  std::setlocale(LC_NUMERIC, "C");
  const char* folder = ::getenv("POMURINO_LOCALEDIR");
  ::bindtextdomain(kDomain, folder && *folder ? folder : POMURINO_LOCALEDIR);
  ::textdomain(kDomain);
}

const char* Tr(const char* text) {
  return ::gettext(text);
}

std::string TrCount(const char* one, const char* many, unsigned long count) {
  return Fill(::ngettext(one, many, count), {std::to_string(count)});
}

std::string Fill(std::string_view text, std::initializer_list<std::string_view> values) {
  std::string filled;
  const std::string_view* next = values.begin();
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text.compare(at, 2, "%s") == 0 && next != values.end()) {
      filled += *next++;
      ++at;
    } else {
      filled += text[at];
    }
  }
  return filled;
}

}  // namespace pomurino::batch
