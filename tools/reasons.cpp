/*
 * Turns a failure, an error code or a line of program text into a sentence in the user's language.
 * ReasonOfReading and ReasonOfWriting narrow a failure to a problem value, whose words come from
 * ReadReason or WriteReason. NoticeLine works backwards: it finds the value whose program text
 * equals the line, then takes the words from those same functions. Folder listings and dates files
 * have words of their own, chosen by error number or problem.
 */
#include "reasons.h"

#include <cerrno>
#include <charconv>
#include <optional>
#include <string_view>
#include <vector>

#include "commands/photo_save_load/files.h"
#include "messages.h"
#include "printing/printer_reasons.h"
#include "runtime/dialog.h"
#include "system/plug_in.h"

namespace pomurino::batch {
namespace {

// The values NoticeLine tries against a line. A problem left out here is not recognised by that
// loop; the two part problems are absent because their text holds a folder and a file and is
// matched through kPartNotices.
constexpr PictureProblem kPictureProblems[] = {
    PictureProblem::kMissing,         PictureProblem::kNotPermitted, PictureProblem::kNotAPicture,
    PictureProblem::kUnsupportedKind, PictureProblem::kTooLarge,     PictureProblem::kDamaged,
};
// A new write problem needs an entry here as well as its words in WriteReason, or its notice line
// is not matched by this loop.
constexpr WriteProblem kWriteProblems[] = {
    WriteProblem::kNoPermission, WriteProblem::kReadOnlyMedium, WriteProblem::kDiskFull,
    WriteProblem::kNameTooLong,  WriteProblem::kFolderMissing,  WriteProblem::kTargetIsFolder,
    WriteProblem::kOthersFile,   WriteProblem::kPlantedStream,  WriteProblem::kCannotCreate,
};

// Copies the bytes unchanged from char8_t to char, so that program texts can be compared with
// plain string lines.
std::string Utf8(std::u8string_view text) {
  return {text.begin(), text.end()};
}

constexpr PartNotice kPartNotices[] = {PartNotice::kPhotosMissing, PartNotice::kHeifMissing,
                                       PartNotice::kPrintingMissing, PartNotice::kNotTrusted};

// The batch's words for a part's notice, "%s" for the folder, then the file.
const char* PartWords(PartNotice notice) {
  switch (notice) {
    case PartNotice::kPhotosMissing:
      return Tr("the PNG and WebP readers are not installed (%s holds no %s)");
    case PartNotice::kHeifMissing:
      return Tr("HEIC support is not installed (package pomurino-heif: %s holds no %s)");
    case PartNotice::kPrintingMissing:
      return Tr("printing is not installed (%s holds no %s)");
    case PartNotice::kNotTrusted:
      break;
  }
  return Tr("%s: %s is not loaded, as other users could change it");
}

// The values of the "%s" in `pattern` that make it `line`; nullopt when no
// values do.
std::optional<std::vector<std::string_view>> Unfill(std::string_view line,
                                                    std::string_view pattern) {
  // For the pattern "%s: no %s." and the line "/opt/x: no y.so.", the first value ends where ": no
  // " is found, at 6, and the second runs from 11 to the closing "." at 15: "/opt/x" and "y.so".
  constexpr auto npos = std::string_view::npos;
  std::size_t mark = pattern.find("%s");
  // A pattern without a mark gives nullopt even when it equals the line.
  if (mark == npos || !line.starts_with(pattern.substr(0, mark))) return std::nullopt;
  // The values are views into `line`, so they last only as long as its characters do.
  std::vector<std::string_view> values;
  std::size_t at = mark;  // where the value of the mark begins in the line
  while (mark != npos) {
    const std::size_t next = pattern.find("%s", mark + 2);
    const std::string_view text = pattern.substr(mark + 2, next == npos ? npos : next - (mark + 2));
    std::size_t found = npos;
    if (next != npos) {
      // A value before another mark ends at the first place the text between the marks occurs.
      found = line.find(text, at);
    } else if (line.size() >= at + text.size() && line.ends_with(text)) {
      // The text after the last mark must close the line, so the last value may contain that text
      // itself, as "y.so" contains "." above. The size test keeps this text from overlapping what
      // was already matched.
      found = line.size() - text.size();
    }
    if (found == npos) return std::nullopt;
    values.push_back(line.substr(at, found - at));
    at = found + text.size();
    mark = next;
  }
  return values;
}

}  // namespace

std::string ReadReason(PictureProblem problem) {
  switch (problem) {
    case PictureProblem::kMissing:
      return Tr("not found");
    case PictureProblem::kNotPermitted:
      return Tr("reading it is not permitted");
    case PictureProblem::kNotAPicture:
      return Tr("not a photo of the kinds read (JPEG, BMP, PNG, WebP, HEIC)");
    case PictureProblem::kUnsupportedKind:
      return Tr("a kind of photo this program cannot read");
    case PictureProblem::kTooLarge:
      // The limit is written into the translated text, not filled in, so a change of it means
      // changing these words and their translations.
      return Tr("too large to read (at most 16384 x 16384)");
    case PictureProblem::kPartMissing:  // told by PartReason, which names the part
    case PictureProblem::kPartNotTrusted:
    case PictureProblem::kDamaged:
    case PictureProblem::kNone:
      break;
  }
  // Reached by each case that breaks, so a part problem passed here would be called damage;
  // ReasonOfReading therefore handles part failures before it calls this.
  return Tr("damaged or cut short");
}

std::string WriteReason(WriteProblem problem) {
  switch (problem) {
    case WriteProblem::kNoPermission:
      return Tr("cannot save: writing there is not permitted");
    case WriteProblem::kReadOnlyMedium:
      return Tr("cannot save: the medium is read-only");
    case WriteProblem::kDiskFull:
      return Tr("cannot save: the disk is full");
    case WriteProblem::kNameTooLong:
      return Tr("cannot save: the name is too long");
    case WriteProblem::kFolderMissing:
      return Tr("cannot save: no such folder");
    case WriteProblem::kTargetIsFolder:
      return Tr("cannot save: a folder of that name is there");
    case WriteProblem::kOthersFile:
      return Tr("cannot save: another user's file holds the name");
    case WriteProblem::kPlantedStream:
      return Tr("cannot save: a pipe or device that may be another user's holds the name");
    case WriteProblem::kCannotCreate:
      break;
  }
  return Tr("cannot save: the file cannot be created");
}

std::string ReasonOfReading(const Failure& failure, const std::filesystem::path& photo,
                            PhotoKind kind) {
  static constexpr std::uint8_t kBmpStart[] = {'B', 'M'};
  // Photos the plug-in reads are told by their content: refused, they are
  // damaged.
  const std::span<const std::uint8_t> start = ReadByPlugIn(kind) ? std::span<const std::uint8_t>()
                                              : kind == PhotoKind::kJpeg
                                                  ? std::span<const std::uint8_t>(kJpegStart)
                                                  : std::span<const std::uint8_t>(kBmpStart);
  // Tested before the photo is examined, since a part that cannot be had says nothing about the
  // photo.
  if (failure.kind == FailureKind::kPartMissing || failure.kind == FailureKind::kPartNotTrusted) {
    return PartReason(failure);
  }
  if (const auto problem = PictureProblemOf(failure, photo, start)) {
    return ReadReason(*problem);
  }
  // Only a failure that PictureProblemOf finds no problem for gets here.
  return failure.kind == FailureKind::kOutOfMemory ? Tr("not enough memory to read it")
                                                   : Tr("it cannot be read");
}

// The failure's message goes in as the second value, the file's name, after the folder.
std::string PartReason(const Failure& part) {
  return Fill(PartWords(PartNoticeOf(part)), {PlugIn::Folder(), part.message});
}

std::string ReasonOfWriting(const Failure& failure, const std::filesystem::path& target) {
  // Lack of memory has nothing to do with the target, so the target is not examined for it.
  if (failure.kind == FailureKind::kOutOfMemory) return Tr("not enough memory to write it");
  return WriteReason(WriteProblemAt(target, failure));
}

std::string ReasonOfListing(const std::error_code& error) {
  // The value is compared with errno numbers; any other number, ENOENT among them, reads as a
  // missing folder.
  switch (error.value()) {
    case EACCES:
    case EPERM:
      return Tr("reading the folder is not permitted");
    case ENOTDIR:
      return Tr("not a folder");
    default:
      return Tr("no such folder");
  }
}

std::string ReasonOfDates(const days::DatesError& error) {
  using days::DatesProblem;
  // The texts are only marked with N_ in the constant table, and Tr translates the matching one
  // when it is looked up.
  struct Reason {
    DatesProblem problem;
    const char* text;
  };
  // Translators: the reasons a dates file (CSV or iCalendar) is refused.
  constexpr Reason kReasons[] = {
      {DatesProblem::kTooLarge, N_("the file is too large for a list of dates")},
      {DatesProblem::kNotText, N_("the file is neither UTF-8 nor Shift-JIS text")},
      {DatesProblem::kBadDate, N_("the date is not MM-DD or YYYY-MM-DD of a real day")},
      {DatesProblem::kNoLabel, N_("the label is missing")},
      {DatesProblem::kBadYear, N_("the year counted from is not a year from 1 to 9999")},
      {DatesProblem::kYearTwice,
       N_("a date with its own year shows once and counts no years: give MM-DD")},
      {DatesProblem::kTooManyFields,
       N_("more than four fields (date, label, year, word for the count)")},
      {DatesProblem::kUnclosedQuote, N_("a quoted field does not end")},
      {DatesProblem::kNoShiftJisForm,
       N_("the label has characters the page cannot show (it works in Shift-JIS)")},
      {DatesProblem::kBadEvent, N_("the event has no DTSTART date")},
      {DatesProblem::kUnsupportedRepeat,
       N_("only events that repeat every year (RRULE:FREQ=YEARLY) can be marked")},
      {DatesProblem::kUnclosedEvent, N_("the event has no END:VEVENT")},
  };
  // Stays empty unless a branch below knows the problem, so a new DatesProblem needs a row in
  // kReasons.
  std::string reason;
  // This problem has no row in the table, as its words depend on the error number.
  if (error.problem == DatesProblem::kCannotRead) {
    switch (error.error_number) {
      case EACCES:
      case EPERM:
        reason = Tr("reading the file is not permitted");
        break;
      case EISDIR:
        reason = Tr("a folder, not a file");
        break;
      default:
        reason = Tr("no such file");
    }
  }
  for (const Reason& entry : kReasons) {
    if (entry.problem == error.problem) reason = Tr(entry.text);
  }
  if (error.line == 0) return reason;
  return Fill(Tr("line %s: %s"), {std::to_string(error.line), reason});
}

std::string NoticeLine(std::string_view line) {
  for (const PictureProblem problem : kPictureProblems) {
    if (line == Utf8(ReasonText(problem))) return ReadReason(problem);
  }
  for (const WriteProblem problem : kWriteProblems) {
    if (line == Utf8(ReasonText(problem))) return WriteReason(problem);
  }
  for (const PartNotice notice : kPartNotices) {
    if (const auto values = Unfill(line, Utf8(PartNoticeText(notice)))) {
      // Values pass in the order they were found, so the program's text must also name the folder
      // first, then the file; with fewer than two marks, at() would throw.
      return Fill(PartWords(notice), {values->at(0), values->at(1)});
    }
  }
  for (const PrinterReasonWords& words : PrinterReasonTable()) {
    if (line == Utf8(words.program)) return words.batch;
  }
  for (const Unreachable kind :
       {Unreachable::kPrintService, Unreachable::kNoSuchQueue, Unreachable::kNoPrinterAtAddress}) {
    if (line == Utf8(UnreachableWords(kind).program)) return UnreachableWords(kind).batch;
  }
  // "実行時エラー 57: ファイルを作成できません", told by its code.
  const std::string runtime_error = Utf8(kRuntimeErrorWords) + " ";
  if (line.starts_with(runtime_error)) {
    const std::string_view rest = line.substr(runtime_error.size());
    const std::size_t colon = rest.find(": ");
    if (colon != std::string_view::npos) {
      const std::string_view code = rest.substr(0, colon);
      int number = 0;
      const auto [end, error] = std::from_chars(code.data(), code.data() + code.size(), number);
      // The whole code must be a number: "57" is looked up, while "57a", an empty code or one too
      // large for an int is not. Without known words, the code and the text after the colon are
      // kept as the line gave them.
      const RuntimeErrorWords* words = error == std::errc() && end == code.data() + code.size()
                                           ? FindRuntimeError(number)
                                           : nullptr;
      return Fill(Tr("runtime error %s: %s"), {code, words ? std::string(Tr(words->batch_text))
                                                           : std::string(rest.substr(colon + 2))});
    }
  }
  // Also reached by a runtime error line that has no ": " after its code.
  return std::string(line);
}

}  // namespace pomurino::batch
