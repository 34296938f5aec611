#include "runtime/dialog.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>

#include "runtime/host.h"

namespace pomurino {
namespace {

// The catalogue's translations by message id; fuzzy and plural entries are
// not told apart, as the dialogs' texts have neither.
std::map<std::string, std::string> Catalogue(const char* path) {
  std::map<std::string, std::string> translations;
  std::ifstream in(path);
  std::string line, id, translation, *field = nullptr;
  auto unquote = [](const std::string& quoted) {
    std::string text;
    for (std::size_t at = quoted.find('"') + 1; at + 1 < quoted.size(); ++at) {
      if (quoted[at] == '\\') ++at;
      text += quoted[at];
    }
    return text;
  };
  auto keep = [&] {
    if (!id.empty()) translations[id] = translation;
    id.clear();
    translation.clear();
  };
  while (std::getline(in, line)) {
    if (line.starts_with("msgid ")) {
      keep();
      field = &id;
    } else if (line.starts_with("msgstr ")) {
      field = &translation;
    } else if (!line.starts_with('"')) {
      continue;
    }
    if (field) *field += unquote(line);
  }
  keep();
  return translations;
}

// A notice the batch prints must say it in the batch's words, or the batch
// would print the program's Japanese or tell the dialog wrongly; a changed
// Japanese text stays told by the dialog's name.
TEST(DialogTableTest, EveryNoticeHasTheBatchsTranslatedWords) {
  const std::map<std::string, std::string> ja = Catalogue(POMURINO_JA_CATALOGUE);
  ASSERT_FALSE(ja.empty()) << POMURINO_JA_CATALOGUE;
  for (const DialogWords& words : DialogTable()) {
    SCOPED_TRACE(static_cast<int>(words.dialog));
    EXPECT_NE(words.dialog, Dialog::kUnnamed);
    EXPECT_EQ(&WordsOf(words.dialog), &words) << "each dialog once";
    if (words.kind != DialogKind::kNotice) continue;
    const bool own_title = !words.title.empty() && words.title != kProgramCaption;
    for (const auto& [japanese, batch] : {std::pair{own_title, words.batch_title},
                                          std::pair{!words.text.empty(), words.batch_text}}) {
      if (!japanese) continue;
      ASSERT_NE(batch, nullptr) << "a fixed text without the batch's words";
      const auto found = ja.find(batch);
      ASSERT_NE(found, ja.end()) << batch << " is not in po/ja.po";
      EXPECT_FALSE(found->second.empty()) << batch << " is not translated in po/ja.po";
    }
  }
}

// The runtime's last report reaches the batch's user in the batch's words.
TEST(DialogTableTest, EveryRuntimeErrorHasTheBatchsTranslatedWords) {
  const std::map<std::string, std::string> ja = Catalogue(POMURINO_JA_CATALOGUE);
  for (const RuntimeErrorWords& words : RuntimeErrorTable()) {
    SCOPED_TRACE(words.code);
    EXPECT_EQ(FindRuntimeError(words.code), &words) << "each code once";
    ASSERT_NE(words.batch_text, nullptr);
    const auto found = ja.find(words.batch_text);
    ASSERT_NE(found, ja.end()) << words.batch_text << " is not in po/ja.po";
    EXPECT_FALSE(found->second.empty()) << words.batch_text << " is not translated in po/ja.po";
  }
}

}  // namespace
}  // namespace pomurino
