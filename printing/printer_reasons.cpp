/*
 * Turns printer state keywords and connection failures into wording for the user, Japanese for the
 * window and English for the batch command. A keyword first loses its severity suffix and is then
 * compared with a constant table, while connection failures are picked from a second table by enum
 * value. Both tables are compile-time constants, so the pointers, references and span handed out
 * stay valid for the whole run.
 */
#include "printing/printer_reasons.h"

#include <iterator>

namespace pomurino {
namespace {

// A user's first question is what to do at the printer: the table says it.
constexpr PrinterReasonWords kReasons[] = {
    {"paused", u8"一時停止中", "the printer is paused"},
    {"media-jam", u8"紙づまり", "a paper jam"},
    {"media-empty", u8"用紙切れ", "out of paper"},
    {"media-needed", u8"用紙切れ", "out of paper"},
    {"media-low", u8"用紙が残りわずか", "paper is low"},
    {"marker-supply-empty", u8"インク切れ", "out of ink or toner"},
    {"toner-empty", u8"インク切れ", "out of ink or toner"},
    {"marker-supply-low", u8"インクが残りわずか", "ink or toner is low"},
    {"toner-low", u8"インクが残りわずか", "ink or toner is low"},
    {"marker-waste-full", u8"廃インクがいっぱい", "the waste ink or toner is full"},
    {"door-open", u8"カバーが開いている", "a cover is open"},
    {"cover-open", u8"カバーが開いている", "a cover is open"},
    {"interlock-open", u8"カバーが開いている", "a cover is open"},
    {"input-tray-missing", u8"用紙トレイがない", "a paper tray is missing"},
    {"output-tray-missing", u8"排紙トレイがない", "the output tray is missing"},
    {"output-area-full", u8"排紙トレイがいっぱい", "the output tray is full"},
    {"offline", u8"プリンタがオフライン", "the printer is offline"},
    {"connecting-to-device", u8"プリンタにつながらない", "the printer cannot be reached"},
    {"shutdown", u8"プリンタの電源が切れている", "the printer is shut down"},
    {"timed-out", u8"プリンタが応答しない", "the printer does not answer"},
    {"stopped-partly", u8"プリンタの一部が止まっている", "a part of the printer stopped"},
    {"spool-area-full", u8"印刷データがいっぱい", "the print queue's storage is full"},
    {"cups-missing-filter", u8"このプリンタの印刷ソフトがない", "the printer's driver is missing"},
    {"cups-waiting-for-job-completed", u8"印刷中", "printing"},
};

// The rows stand in the order of the Unreachable enumerators, because UnreachableWords indexes by
// the enumerator's value. Reordering one without the other gives the wrong message.
constexpr PrinterReasonWords kUnreachable[] = {
    {"", u8"印刷サービスが応答しません", "the print service does not answer"},
    {"", u8"この名前のプリンタはありません", "no printer has this name"},
    {"", u8"このアドレスで応答するプリンタはありません", "no printer answers at this address"},
};

// Cuts at most one suffix: "media-jam-error" (15 characters) becomes "media-jam" (9). The result
// is a view into the caller's text, so it must not outlive it.
std::string_view WithoutSeverity(std::string_view keyword) {
  for (const std::string_view suffix : {"-error", "-warning", "-report"}) {
    if (keyword.ends_with(suffix)) return keyword.substr(0, keyword.size() - suffix.size());
  }
  return keyword;
}

}  // namespace

const PrinterReasonWords* FindPrinterReason(std::string_view keyword) {
  const std::string_view plain = WithoutSeverity(keyword);
  // The match is exact and case-sensitive, so a keyword with any other ending falls through to
  // nullptr.
  for (const PrinterReasonWords& words : kReasons) {
    if (words.keyword == plain) return &words;
  }
  return nullptr;
}

std::span<const PrinterReasonWords> PrinterReasonTable() {
  return kReasons;
}

const PrinterReasonWords& UnreachableWords(Unreachable kind) {
  return kUnreachable[static_cast<int>(kind)];
}

}  // namespace pomurino
