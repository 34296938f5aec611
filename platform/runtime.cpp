/*
 * Carries out a program's statements on a Host: drawing, text, dialogs, pictures, printing, files
 * and numbers. Statement bodies are passed to Step, and inside them a bad argument or failed
 * operation goes to Raise as an error_code. Window drawing lands in window_drawing_; WindowChanged
 * lays the text grid over it in window_composite_ and presents the changed part. TakeHostEvents
 * records what the host reports, and BetweenSteps acts on it by running the event handler or
 * throwing ProgramEnd. Program strings are CP932 and are converted at the border to the host.
 * Pictures and printers carry state flags that enforce their order of calls.
 */
#include "platform/runtime.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "platform/bmp_file.h"
#include "platform/font.h"
#include "platform/image_conversion.h"
#include "platform/sjis.h"
#include "platform/text_grid.h"

namespace pomurino {
namespace {

// The colour table every new picture gets, and the window's table until the
// program sets its own.
constexpr Rgb kPictureColours[16] = {
    {0, 0, 0},     {128, 128, 128}, {0, 0, 128},     {0, 0, 255},    {128, 0, 0},   {255, 0, 0},
    {128, 0, 128}, {255, 0, 255},   {0, 128, 0},     {0, 255, 0},    {0, 128, 128}, {0, 255, 255},
    {128, 128, 0}, {255, 255, 0},   {192, 192, 192}, {255, 255, 255}};

// What ClearScreen leaves on the window.
constexpr Rgb kWindowBackground = kWhite;

// Gives a string whatever the input, for titles, labels and messages. FileSystemPath uses
// Cp932ToUtf8 instead, whose result can be missing and is then raised as an error.
std::string Utf8(const std::string& cp932) {
  return Cp932ToUtf8Lossy(cp932);
}

// Keeps a flag set for the lifetime of a scope, also when it is left by an
// exception.
class FlagScope {
 public:
  // The destructor sets the flag to false rather than restoring its old value, so two scopes on
  // one flag must not nest. BetweenSteps and RunErrorHandler test their flag before they create a
  // scope.
  explicit FlagScope(bool& flag) : flag_(flag) { flag_ = true; }
  ~FlagScope() { flag_ = false; }
  // A copy would clear the flag when it is destroyed, while the first scope is still running.
  FlagScope(const FlagScope&) = delete;
  FlagScope& operator=(const FlagScope&) = delete;

 private:
  bool& flag_;
};

// Hands the index back, so that a caller can check and use it in one expression. 0 to 15 are the
// valid positions in both colour tables.
int CheckedColour(int colour) {
  if (colour < 0 || colour > 15) Runtime::Raise(error_code::kBadArgument);
  return colour;
}

// -1 selects copying, just as kCombineCopy does. The end of the function needs no return because
// Raise does not come back.
DrawMode CombineMode(int mode) {
  if (mode == kCombineExclusiveOr) return DrawMode::kExclusiveOr;
  if (mode == kCombineCopy || mode == -1) return DrawMode::kCopy;
  Runtime::Raise(error_code::kBadArgument);
}

// Splits "label(*.A);label(*.B)" into file types, the pattern of each entry
// in its last pair of brackets.
std::vector<FileType> ParseFilter(const std::string& filter) {
  std::vector<FileType> types;
  std::size_t start = 0;
  // The <= lets the last entry through and still ends the loop: for "a;b" start is 0, then 2, then
  // 4, which is past the size of 3. An empty filter runs once and yields no types.
  while (start <= filter.size()) {
    // A search by bytes is enough here: the second byte of a CP932 character is 0x40 or higher, so
    // it cannot be mistaken for ';', '(' or ')'.
    std::size_t end = filter.find(';', start);
    if (end == std::string::npos) end = filter.size();
    const std::string entry = filter.substr(start, end - start);
    if (!entry.empty()) {
      // The label keeps the whole entry, brackets and pattern included.
      FileType type{Utf8(entry), {}};
      const std::size_t open = entry.rfind('(');
      const std::size_t close = entry.rfind(')');
      // For "BMP(*.BMP)" open is 3 and close is 9, so five characters from position 4 are taken:
      // "*.BMP". Missing, reversed or empty brackets fall through to the pattern "*".
      if (open != std::string::npos && close != std::string::npos && close > open + 1) {
        type.patterns.push_back(Utf8(entry.substr(open + 1, close - open - 1)));
      } else {
        type.patterns.push_back("*");
      }
      types.push_back(std::move(type));
    }
    start = end + 1;
  }
  return types;
}

// Tests for the exact three characters that ParseFileDialog and FileSystemPath then strip with
// substr(3). "C:" alone or "C:A.BMP" does not match.
bool StartsWithDriveC(const std::string& path) {
  return path.size() >= 3 && (path[0] == 'C' || path[0] == 'c') && path[1] == ':' &&
         path[2] == '\\';
}

// Replaces the path separator of the original system by '/', leaving the
// second bytes of two-byte characters alone (0x5C is a valid trail byte).
std::string ForwardSlashes(const std::string& cp932) {
  std::string out;
  // Compares whole characters, not bytes: 表 is 95 5C in CP932, and replacing its second byte would
  // destroy the character and add a false folder boundary.
  for (const Cp932Char& ch : SplitCp932(cp932))
    out += ch.bytes == "\\" ? "/" : std::string(ch.bytes);
  return out;
}

}  // namespace

// Can leave by an exception: ProgramEnd{1} when no font loads, after the host has shown the
// reason, or bad_alloc when the window bitmaps cannot be made. No Runtime exists then, so whoever
// constructs it has to catch these.
Runtime::Runtime(Host& host) : host_(host), text_grid_(std::make_unique<TextGrid>()) {
  auto font = Font::Load();
  if (!font.ok()) {
    host_.ReportFatalError(font.failure().message);
    throw ProgramEnd{1};
  }
  font_ = std::move(font).value();
  auto drawing = Bitmap::Filled(kWindowWidth, kWindowHeight, kWindowBackground);
  // Both bitmaps have the same size because WindowChanged copies between them at identical
  // coordinates.
  auto composite = Bitmap::Filled(kWindowWidth, kWindowHeight, kWindowBackground);
  if (!drawing.ok() || !composite.ok()) throw std::bad_alloc();
  window_drawing_ = std::move(drawing).value();
  window_composite_ = std::move(composite).value();
  for (int i = 0; i < 16; ++i) window_palette_[i] = kPictureColours[i];
  // Shows the empty window before the first statement runs.
  host_.Present(window_composite_, window_composite_.bounds());
}

Runtime::~Runtime() = default;

Font& Runtime::font() {
  return *font_;
}

// Translates a Failure into the error code a program can ask for. The cases need no break, since
// Raise with a code does not return. Failures of size and of memory share one code.
void Runtime::Raise(const Failure& failure) {
  switch (failure.kind) {
    case FailureKind::kFileNotFound:
      Raise(error_code::kFileNotFound);
    case FailureKind::kNotAnImage:
      Raise(error_code::kNotABitmap);
    case FailureKind::kTooLarge:
    case FailureKind::kOutOfMemory:
      Raise(error_code::kOutOfMemory);
    case FailureKind::kCannotCreate:
      Raise(error_code::kCannotCreateFile);
    case FailureKind::kWriteFailed:
      Raise(error_code::kWriteFailed);
    case FailureKind::kBadArgument:
      Raise(error_code::kBadArgument);
    case FailureKind::kDeviceFailure:
      Raise(error_code::kDeviceFailure);
    case FailureKind::kDeviceOutOfMemory:
      Raise(error_code::kPrintOutOfMemory);
  }
  // Reached for a kind that the switch does not list.
  Raise(error_code::kDeviceFailure);
}

// --- Steps and events --------------------------------------------------------

void Runtime::TakeHostEvents() {
  for (const HostEvent& event : host_.PollEvents()) {
    switch (event.kind) {
      case HostEvent::Kind::kPointerMoved:
        pointer_ = {event.x, event.y};
        unseen_events_ = true;
        break;
      // The position is kept even while event mode is off, so MouseButtonInfo can report it; only
      // the handler call depends on the mode. Several presses in one poll leave a single pending
      // press, at the last position.
      case HostEvent::Kind::kLeftPressed:
        last_press_ = {event.x, event.y};
        if (event_mode_on_) press_pending_ = true;
        unseen_events_ = true;
        break;
      // Only noted here; BetweenSteps turns it into the end of the program.
      case HostEvent::Kind::kCloseRequested:
        close_requested_ = true;
        break;
      case HostEvent::Kind::kNone:
        break;
    }
  }
}

// Polls the host, then acts on what was recorded. A close request is tested first, so it wins over
// a waiting press. A press that arrives while either handler is running stays pending until a
// later call finds both flags down.
void Runtime::BetweenSteps() {
  TakeHostEvents();
  if (close_requested_) throw ProgramEnd{0};
  if (press_pending_ && event_mode_on_ && event_handler_ && !in_event_handler_ &&
      !in_error_handler_) {
    // Cleared before the handler runs, so that a press made during the handler is recorded anew
    // and not lost.
    press_pending_ = false;
    // Makes the next WaitForEvents return at once. An earlier wait may already have used up the
    // flag set when the press arrived, and the waiting code should get a chance to see what the
    // handler did.
    unseen_events_ = true;
    FlagScope running(in_event_handler_);
    // A copy, so that the handler may register another one.
    const std::function<void()> handler = event_handler_;
    handler();
  }
}

// Runs the program's error handler for a failed statement and reports through retry whether it
// asked for another attempt. Without a handler, or for an error inside the handler itself, the
// error is shown and the program ends, which keeps a failing handler from calling itself without
// end.
void Runtime::RunErrorHandler(int code, bool& retry) {
  if (!error_handler_ || in_error_handler_) {
    ReportFatal(code);
    throw ProgramEnd{0};
  }
  // Stored before the handler starts, because the handler reads it through ErrorCode. It keeps its
  // value afterwards, until the next handled error.
  error_code_ = code;
  retry_requested_ = false;
  {
    // The scope ends with the inner block, also when the handler leaves by ProgramEnd.
    FlagScope running(in_error_handler_);
    // A copy, so that the handler may register a replacement while it is running.
    const std::function<void()> handler = error_handler_;
    handler();
  }
  retry = retry_requested_;
  retry_requested_ = false;
}

// The code number is part of every message; a code without its own case keeps the general wording
// set first.
void Runtime::ReportFatal(int code) {
  const char* what = "実行時エラー";
  switch (code) {
    case error_code::kBadArgument:
      what = "引数が正しくありません";
      break;
    case error_code::kOverflow:
      what = "オーバーフローしました";
      break;
    case error_code::kOutOfMemory:
      what = "メモリが不足しています";
      break;
    case error_code::kSubscriptOutOfRange:
      what = "配列の範囲外です";
      break;
    case error_code::kDeviceFailure:
      what = "装置のエラーです";
      break;
    case error_code::kCannotCreateFile:
      what = "ファイルを作成できません";
      break;
    case error_code::kFileNotFound:
      what = "ファイルが見つかりません";
      break;
    case error_code::kWriteFailed:
      what = "書き込みに失敗しました";
      break;
    case error_code::kNotABitmap:
      what = "ビットマップファイルではありません";
      break;
    case error_code::kPrintOutOfMemory:
      what = "印刷用のメモリが不足しています";
      break;
    default:
      break;
  }
  host_.ReportFatalError("実行時エラー " + std::to_string(code) + ": " + what);
}

void Runtime::WaitForEvents() {
  Step([&] {
    // Events polled between statements are already gone from the host. Without this flag the wait
    // below would block until something further happened, although the program has not yet reacted
    // to the last event.
    if (unseen_events_) {
      unseen_events_ = false;
      return;
    }
    host_.WaitForEvent();
  });
}

// --- Drawing -----------------------------------------------------------------

Bitmap& Runtime::ImageOf(Picture& picture) {
  if (!picture.image) Raise(error_code::kBadArgument);
  return *picture.image;
}

// Window colours follow SetPaletteColour, while those of other targets come from the fixed table,
// so a changed palette has no effect on drawing into pictures.
Rgb Runtime::ColourOf(const Target& target, int colour) {
  CheckedColour(colour);
  return target.is_window() ? window_palette_[colour] : kPictureColours[colour];
}

// Rebuilds and shows one part of the window; to be called after each change to window_drawing_ or
// the text grid.
void Runtime::WindowChanged(Rect changed) {
  // Callers pass the area they drew to, which may reach past the window or miss it entirely. The
  // clipped part is used for copying and presenting, and an empty one ends the call.
  changed = Intersect(changed, window_drawing_.bounds());
  if (changed.empty()) return;
  // The drawing goes in first and erases old text from the composite; the text grid is then
  // rendered on top. In the other order the copy would cover the text.
  window_composite_.copy_block(window_drawing_, changed, {changed.x, changed.y});
  text_grid_->Render(window_composite_, changed, font());
  host_.Present(window_composite_, changed);
}

void Runtime::ClearScreen(int mode) {
  Step([&] {
    if (mode != 0) Raise(error_code::kBadArgument);
    // Drawing and text are both emptied before the refresh, otherwise the old text would be
    // rendered over the cleared window.
    window_drawing_.fill(kWindowBackground);
    text_grid_->Clear();
    WindowChanged(window_drawing_.bounds());
  });
}

void Runtime::DrawLine(Target target, float x1, float y1, float x2, float y2, int colour,
                       LineShape shape, int combine_mode) {
  Step([&] {
    // Colour, mode and target are checked before any pixel changes, so a raised error leaves the
    // target as it was.
    const Rgb rgb = ColourOf(target, colour);
    const DrawMode mode = CombineMode(combine_mode);
    if (target.printer()) Raise(error_code::kBadArgument);
    Bitmap& bitmap = target.is_window() ? window_drawing_ : ImageOf(*target.picture());
    const Point a{RoundToInteger(x1), RoundToInteger(y1)};
    const Point b{RoundToInteger(x2), RoundToInteger(y2)};
    // Both end points belong to the shape, hence the + 1: from x 20 to x 10 the box starts at 10
    // and is 11 wide. Taking the minimum allows the points in either order.
    const Rect box{std::min(a.x, b.x), std::min(a.y, b.y), std::abs(b.x - a.x) + 1,
                   std::abs(b.y - a.y) + 1};
    switch (shape) {
      case LineShape::kLine:
        bitmap.draw_line(a, b, rgb, mode);
        break;
      case LineShape::kBox:
        bitmap.outline_box(box, rgb, mode);
        break;
      case LineShape::kFilledBox:
        bitmap.fill_box(box, rgb, mode);
        break;
    }
    // The box also encloses a slanted line, so it serves as the changed area for all three shapes.
    if (target.is_window()) WindowChanged(box);
  });
}

void Runtime::DrawScaledText(Target target, float x, float y, const std::string& text,
                             float horizontal_magnification, float vertical_magnification,
                             int colour) {
  Step([&] {
    const Rgb rgb = ColourOf(target, colour);
    // Magnifications are whole factors from 1 to 64, tested after rounding: 0.5 becomes 1 and is
    // accepted, 0.4 becomes 0 and raises.
    const int h = RoundToInteger(horizontal_magnification);
    const int v = RoundToInteger(vertical_magnification);
    if (h < 1 || v < 1 || h > 64 || v > 64) Raise(error_code::kBadArgument);
    if (target.printer()) Raise(error_code::kBadArgument);
    Bitmap& bitmap = target.is_window() ? window_drawing_ : ImageOf(*target.picture());
    const Point at{RoundToInteger(x), RoundToInteger(y)};
    font().DrawText(bitmap, at, text, h, v, rgb);
    // The width counts one base cell per byte, so a two-byte character takes two. Four bytes at a
    // horizontal factor of 2 refresh eight base cell widths.
    if (target.is_window()) {
      WindowChanged(
          {at.x, at.y, static_cast<int>(text.size()) * kBaseCellWidth * h, kBaseCellHeight * v});
    }
  });
}

// The arguments come green first, while Rgb is filled red, green, blue. Pixels already drawn keep
// their colour, since nothing is repainted here; the new entry counts for later drawing.
void Runtime::SetPaletteColour(int index, int green, int red, int blue) {
  Step([&] {
    CheckedColour(index);
    // All three components are tested before the entry is written: the casts below would silently
    // wrap 256 to 0.
    for (int component : {green, red, blue}) {
      if (component < 0 || component > 255) Raise(error_code::kBadArgument);
    }
    window_palette_[index] = {static_cast<std::uint8_t>(red), static_cast<std::uint8_t>(green),
                              static_cast<std::uint8_t>(blue)};
  });
}

// --- Text grid -----------------------------------------------------------------

void Runtime::SetTextColour(int colour) {
  // Stores the index rather than the colour, so a palette change made before the next PrintText
  // still takes effect on that text.
  Step([&] { text_colour_ = CheckedColour(colour); });
}

void Runtime::MoveTextCursor(float column, float row) {
  Step([&] {
    const int c = RoundToInteger(column);
    const int r = RoundToInteger(row);
    // Columns and rows count from 0. Both are tested before either is stored, so a bad row does
    // not leave the cursor with a new column.
    if (c < 0 || c >= kTextColumns || r < 0 || r >= kTextRows) Raise(error_code::kBadArgument);
    cursor_column_ = c;
    cursor_row_ = r;
  });
}

void Runtime::PrintText(const std::string& text) {
  Step([&] {
    // The grid answers with the area it touched, which is refreshed once the cursor has moved.
    const Rect changed =
        text_grid_->Write(cursor_column_, cursor_row_, text, window_palette_[text_colour_]);
    // Like a line of output: the cursor goes to the start of the next row.
    cursor_column_ = 0;
    // On the last row the cursor stays where it is; nothing scrolls, and the next text is written
    // to that row again.
    if (cursor_row_ < kTextRows - 1) ++cursor_row_;
    WindowChanged(changed);
  });
}

std::string Runtime::Spaces(float count) {
  return Step([&] {
    // Rounded, not cut: 2.5 gives three blanks. 0 gives an empty string.
    const int n = RoundToInteger(count);
    if (n < 0) Raise(error_code::kBadArgument);
    return std::string(static_cast<std::size_t>(n), ' ');
  });
}

// --- Window ------------------------------------------------------------------

bool Runtime::IsAlreadyRunning() {
  return Step([&] { return host_.IsAlreadyRunning(); });
}

// Answers 8 with the screen's width and 10 with its height; other indexes raise.
float Runtime::GetDeviceCapability(int index) {
  return Step([&] {
    const Size screen = host_.ScreenSize();
    if (index == 8) return static_cast<float>(screen.width);
    if (index == 10) return static_cast<float>(screen.height);
    Raise(error_code::kBadArgument);
  });
}

float Runtime::GetWindowWidth() {
  return Step([&] { return static_cast<float>(host_.OuterWindowSize().width); });
}

float Runtime::GetWindowHeight() {
  return Step([&] { return static_cast<float>(host_.OuterWindowSize().height); });
}

void Runtime::MoveWindow(float x, float y) {
  Step([&] { host_.MoveWindow({RoundToInteger(x), RoundToInteger(y)}); });
}

void Runtime::SetWindowTitle(const std::string& title) {
  Step([&] {
    // Window titles take at most 64 bytes; a character is never cut in half.
    std::string kept;
    // The limit counts CP932 bytes, so it is applied before the conversion to UTF-8. With 63 bytes
    // kept, a two-byte character would make 65 and ends the loop, even if a one-byte character
    // follows it.
    for (const Cp932Char& ch : SplitCp932(title)) {
      if (kept.size() + ch.bytes.size() > 64) break;
      kept += ch.bytes;
    }
    host_.SetTitle(Utf8(kept));
  });
}

void Runtime::SetImeMode(int mode) {
  Step([&] {
    // 1 switches the input method on and 2 switches it off.
    if (mode != 1 && mode != 2) Raise(error_code::kBadArgument);
    host_.SetInputMethodEnabled(mode == 1);
  });
}

// --- Dialogs -----------------------------------------------------------------

int Runtime::MessageBox(const std::string& caption, const std::string& text, int buttons,
                        int icon) {
  return Step([&] {
    // The buttons and icon given here are placeholders: each switch below either replaces its
    // value or raises, so an unknown number fails before a box appears.
    MessageBoxRequest request{Utf8(caption), Utf8(text), MessageButtons::kOk, MessageIcon::kStop};
    switch (buttons) {
      case kButtonsOk:
        request.buttons = MessageButtons::kOk;
        break;
      case kButtonsOkCancel:
        request.buttons = MessageButtons::kOkCancel;
        break;
      case kButtonsRetryCancel:
        request.buttons = MessageButtons::kRetryCancel;
        break;
      default:
        Raise(error_code::kBadArgument);
    }
    switch (icon) {
      case kIconStop:
        request.icon = MessageIcon::kStop;
        break;
      case kIconInformation:
        request.icon = MessageIcon::kInformation;
        break;
      default:
        Raise(error_code::kBadArgument);
    }
    switch (host_.ShowMessageBox(request)) {
      case MessageAnswer::kOk:
        return kAnswerOk;
      case MessageAnswer::kRetry:
        return kAnswerRetry;
      // Leaves the switch for the return after it, which gives the lambda a value on every path.
      case MessageAnswer::kCancel:
        break;
    }
    return kAnswerCancel;
  });
}

std::string Runtime::InputBox(const std::string& title, const std::string& prompt,
                              const std::string& default_text) {
  return Step([&] {
    InputBoxRequest request{Utf8(title), Utf8(prompt), Utf8(default_text), 64};
    const std::optional<std::string> answer = host_.ShowInputBox(request);
    // A dismissed dialog is an ordinary answer, not an error; the program recognises it by
    // comparing with kCancelText.
    if (!answer) return kCancelText;
    // Characters without a cp932 form cannot be typed on the original system;
    // they become '?' rather than failing the dialog.
    if (auto text = Utf8ToCp932(*answer)) return *text;
    // Reached when the answer as a whole cannot be converted. It is converted again one character
    // at a time, so that only the failing characters are replaced.
    std::string text;
    for (std::size_t i = 0; i < answer->size();) {
      std::size_t length = 1;
      // The lead byte of a UTF-8 character tells its length: あ starts with E3 and takes three
      // bytes, an emoji starting with F0 takes four. "a😀b" therefore becomes "a?b", with one '?'
      // for the emoji and not four.
      const auto lead = static_cast<unsigned char>((*answer)[i]);
      if (lead >= 0xF0)
        length = 4;
      else if (lead >= 0xE0)
        length = 3;
      else if (lead >= 0xC0)
        length = 2;
      // substr stops at the end of the text, so a length that reaches past it is harmless; i then
      // passes the size and the loop ends.
      auto one = Utf8ToCp932(answer->substr(i, length));
      text += one ? *one : std::string("?");
      i += length;
    }
    return text;
  });
}

// Splits a default path into start folder and file name. "C:\PHOTO\A.BMP" gives the folder PHOTO
// below the home folder and the name "A.BMP"; a bare "A.BMP" starts in the home folder itself.
FileDialogRequest Runtime::ParseFileDialog(FileDialogRequest::Kind kind, const std::string& title,
                                           const std::string& default_path,
                                           const std::string& filter, int flag) {
  FileDialogRequest request;
  request.kind = kind;
  request.title = Utf8(title);
  request.file_types = ParseFilter(filter);
  std::string rest = default_path;
  std::filesystem::path folder;
  // The home folder takes the place of drive C, the same rule as in FileSystemPath, so a default
  // path and a path used for loading lead to the same folder.
  if (StartsWithDriveC(rest)) {
    folder = host_.HomeFolder();
    rest = rest.substr(3);
  }
  const std::string relative = ForwardSlashes(rest);
  // Searched after the separators were replaced, so a 0x5C inside a two-byte character is not
  // taken for a folder boundary.
  const std::size_t slash = relative.rfind('/');
  const std::string folder_part = slash == std::string::npos ? "" : relative.substr(0, slash);
  const std::string name_part = slash == std::string::npos ? relative : relative.substr(slash + 1);
  if (!folder_part.empty()) folder /= Utf8(folder_part);
  // Only for a path with neither drive nor folder; "PHOTO\A.BMP" keeps the relative folder PHOTO.
  if (folder.empty()) folder = host_.HomeFolder();
  request.start_folder = folder;
  request.file_name = Utf8(name_part);
  // The meaning of the flag depends on the dialog: for opening, 1 permits a name that does not
  // exist; for saving, 0 asks before an existing file is replaced.
  if (kind == FileDialogRequest::Kind::kOpen) {
    request.allow_missing_file = flag == 1;
  } else {
    request.confirm_overwrite = flag == 0;
  }
  return request;
}

std::string Runtime::OpenFileDialog(const std::string& title, const std::string& default_path,
                                    const std::string& filter, int flag) {
  return Step([&] {
    const auto answer = host_.ShowFileDialog(
        ParseFileDialog(FileDialogRequest::Kind::kOpen, title, default_path, filter, flag));
    if (!answer) return kCancelText;
    auto path = Utf8ToCp932(*answer);
    // Replacing characters by '?' as InputBox does would name a different file, so a path without
    // a CP932 form is an error here.
    if (!path) Raise(error_code::kBadArgument);
    return *path;
  });
}

std::string Runtime::SaveFileDialog(const std::string& title, const std::string& default_path,
                                    const std::string& filter, int flag) {
  return Step([&] {
    const auto answer = host_.ShowFileDialog(
        ParseFileDialog(FileDialogRequest::Kind::kSave, title, default_path, filter, flag));
    if (!answer) return kCancelText;
    auto path = Utf8ToCp932(*answer);
    // Raised for the same reason as in OpenFileDialog: an altered name would send the later save
    // elsewhere.
    if (!path) Raise(error_code::kBadArgument);
    return *path;
  });
}

// --- Pictures ----------------------------------------------------------------

void Runtime::CreateBitmapObject(Picture& picture) {
  Step([&] {
    // Creating a picture again drops the image it held, leaving it ready for AllocateBitmap or
    // LoadBitmapFile.
    picture.created = true;
    picture.image.reset();
  });
}

void Runtime::AllocateBitmap(Picture& picture, float width, float height) {
  Step([&] {
    // An existing image is not replaced silently; FreeBitmap has to come first. LoadBitmapFile
    // keeps the same rule.
    if (!picture.created || picture.image) Raise(error_code::kBadArgument);
    const int w = RoundToInteger(width);
    const int h = RoundToInteger(height);
    // Tested after rounding, so a width of 0.4 counts as 0 and raises.
    if (w <= 0 || h <= 0) Raise(error_code::kBadArgument);
    auto bitmap = Bitmap::Filled(w, h, kWhite);
    if (!bitmap.ok()) Raise(bitmap.failure());
    picture.image = std::move(bitmap).value();
  });
}

void Runtime::FreeBitmap(Picture& picture) {
  Step([&] {
    if (!picture.created) Raise(error_code::kBadArgument);
    // The picture stays created, so it can be allocated or loaded again, and freeing it twice does
    // no harm.
    picture.image.reset();
  });
}

// Fills an empty picture from a BMP file, or straight from memory when JPEG2BMP has just written
// that same file.
void Runtime::LoadBitmapFile(Picture& picture, const std::string& path) {
  Step([&] {
    if (!picture.created || picture.image) Raise(error_code::kBadArgument);
    const std::filesystem::path file = FileSystemPath(path);
    // Moves the kept picture out of last_conversion_ whether it matches or not, so it serves one
    // load at most and its memory is not held any longer.
    std::optional<ConvertedPicture> converted = std::exchange(last_conversion_, std::nullopt);
    // The path alone is not enough, since the file may have been replaced after the conversion. If
    // IdentityOf gives nothing, the empty optional equals no identity and the file is read
    // normally.
    if (converted && converted->path == file && IdentityOf(file) == converted->identity) {
      picture.image = std::move(converted->picture);
      return;
    }
    converted.reset();  // freed before a large file is read
    auto bitmap = ReadBmpFile(file);
    if (!bitmap.ok()) Raise(bitmap.failure());
    picture.image = std::move(bitmap).value();
  });
}

void Runtime::SaveBitmapFile(Picture& picture, const std::string& path) {
  Step([&] {
    // Raises for an empty picture before the target file is touched.
    const Bitmap& bitmap = ImageOf(picture);
    const std::filesystem::path target = FileSystemPath(path);
    // The work file in the private folder is scratch; the user's files are
    // flushed to the disk before they replace an older one.
    const bool scratch = target.parent_path() == host_.PrivateFolder();
    const Status status =
        WriteBmpFile(bitmap, target, scratch ? Durability::kScratch : Durability::kDurable);
    if (!status.ok()) Raise(status.failure());
  });
}

float Runtime::BitmapWidth(Picture& picture) {
  return Step([&] { return static_cast<float>(ImageOf(picture).width()); });
}

float Runtime::BitmapHeight(Picture& picture) {
  return Step([&] { return static_cast<float>(ImageOf(picture).height()); });
}

void Runtime::StretchCopy(Picture& destination, float dx, float dy, float dw, float dh,
                          Picture& source, float sx, float sy, float sw, float sh) {
  Step([&] {
    Bitmap& to = ImageOf(destination);
    const Bitmap& from = ImageOf(source);
    const Rect to_rect{RoundToInteger(dx), RoundToInteger(dy), RoundToInteger(dw),
                       RoundToInteger(dh)};
    const Rect from_rect{RoundToInteger(sx), RoundToInteger(sy), RoundToInteger(sw),
                         RoundToInteger(sh)};
    // The source area must lie fully inside its picture: in one 100 wide, 20 columns from 90
    // shrink to 10 in the intersection and raise. The destination area only has to be non-empty
    // here.
    if (to_rect.empty() || from_rect.empty() || Intersect(from_rect, from.bounds()) != from_rect) {
      Raise(error_code::kBadArgument);
    }
    to.stretch_copy(from, from_rect, to_rect);
  });
}

void Runtime::DrawBitmap(Target target, Picture& source, float x, float y, float width,
                         float height) {
  Step([&] {
    const Bitmap& from = ImageOf(source);
    const Rect rect{RoundToInteger(x), RoundToInteger(y), RoundToInteger(width),
                    RoundToInteger(height)};
    if (rect.empty()) Raise(error_code::kBadArgument);
    // Printing leaves the lambda early, because the steps below need a bitmap to draw into and a
    // printer has none.
    if (PrinterObject* printer = target.printer()) {
      // The rectangle is passed on as tenths of a millimetre, so units 2 must have been chosen
      // first; a width of 1000 then prints 10 cm wide.
      if (!printer->in_page || printer->coordinate_units != 2) Raise(error_code::kDeviceFailure);
      const Status status = host_.Printer().DrawPicture(from, rect);
      if (!status.ok()) Raise(status.failure());
      return;
    }
    Bitmap& to = target.is_window() ? window_drawing_ : ImageOf(*target.picture());
    // The whole source is scaled to the rectangle; StretchCopy is the one that takes a part of it.
    to.stretch_copy(from, from.bounds(), rect);
    if (target.is_window()) WindowChanged(rect);
  });
}

void Runtime::CopyRegion(Picture& destination, float dx, float dy, float width, float height,
                         Picture& source, float sx, float sy) {
  Step([&] {
    Bitmap& to = ImageOf(destination);
    const Bitmap& from = ImageOf(source);
    // One width and height serve both sides, since nothing is scaled; the destination needs just a
    // corner.
    const Rect from_rect{RoundToInteger(sx), RoundToInteger(sy), RoundToInteger(width),
                         RoundToInteger(height)};
    if (from_rect.empty()) Raise(error_code::kBadArgument);
    to.copy_block(from, from_rect, {RoundToInteger(dx), RoundToInteger(dy)});
  });
}

// --- Printer -----------------------------------------------------------------

void Runtime::CreatePrinterObject(PrinterObject& printer) {
  // Also resets the remaining fields to their defaults, so a connection has to be made with
  // OpenPrinter before anything else.
  Step([&] { printer = PrinterObject{true}; });
}

// Connects to the host's printer port. The name must be empty, as Open takes no name and a
// particular printer could not be passed on.
void Runtime::OpenPrinter(PrinterObject& printer, const std::string& name) {
  Step([&] {
    if (!printer.created || !name.empty()) Raise(error_code::kBadArgument);
    // Opening again closes the old connection first and forgets its document and page. If the new
    // Open fails, the object is left created but not connected.
    if (printer.connected) {
      host_.Printer().Close();
      printer = PrinterObject{true};
    }
    const Status status = host_.Printer().Open();
    if (!status.ok()) Raise(status.failure());
    printer.connected = true;
  });
}

void Runtime::StartPrintDocument(PrinterObject& printer, const std::string& document_name) {
  Step([&] {
    if (!printer.connected) Raise(error_code::kDeviceFailure);
    const Status status = host_.Printer().StartDocument(Utf8(document_name));
    if (!status.ok()) Raise(status.failure());
    // Set after the host has accepted the document, so a failed start does not unlock
    // StartPrintPage.
    printer.in_document = true;
  });
}

void Runtime::StartPrintPage(PrinterObject& printer) {
  Step([&] {
    if (!printer.in_document) Raise(error_code::kDeviceFailure);
    const Status status = host_.Printer().StartPage();
    if (!status.ok()) Raise(status.failure());
    printer.in_page = true;
  });
}

void Runtime::SetCoordinateUnits(PrinterObject& printer, int units) {
  Step([&] {
    if (!printer.connected) Raise(error_code::kDeviceFailure);
    // 2 is the one accepted value and stands for tenths of a millimetre, the unit DrawPicture
    // expects from DrawBitmap.
    if (units != 2) Raise(error_code::kBadArgument);
    printer.coordinate_units = units;
  });
}

void Runtime::EndPrintPage(PrinterObject& printer) {
  Step([&] {
    if (!printer.in_page) Raise(error_code::kDeviceFailure);
    const Status status = host_.Printer().EndPage();
    if (!status.ok()) Raise(status.failure());
    // Not reached when the host reports a failure, so the page still counts as open for the
    // program.
    printer.in_page = false;
  });
}

void Runtime::EndPrintDocument(PrinterObject& printer) {
  Step([&] {
    if (!printer.in_document) Raise(error_code::kDeviceFailure);
    const Status status = host_.Printer().EndDocument();
    if (!status.ok()) Raise(status.failure());
    printer.in_document = false;
  });
}

void Runtime::ClosePrinter(PrinterObject& printer) {
  Step([&] {
    // Closing an object that was not connected is allowed and just resets it. The created flag
    // survives, so OpenPrinter can be called again.
    if (printer.connected) host_.Printer().Close();
    printer = PrinterObject{printer.created};
  });
}

// --- Mouse and events ----------------------------------------------------------

float Runtime::MousePosition(int axis) {
  return Step([&] {
    // The position comes from the last pointer event taken from the host, not from a fresh
    // question to it.
    if (axis == 0) return static_cast<float>(pointer_.x);
    if (axis == 1) return static_cast<float>(pointer_.y);
    Raise(error_code::kBadArgument);
  });
}

float Runtime::MouseButtonInfo(int button, int query) {
  return Step([&] {
    if (button != 0) Raise(error_code::kBadArgument);
    // Reading does not clear the press: 4 and 5 return the same x and y until another press is
    // recorded.
    if (query == 4) return static_cast<float>(last_press_.x);
    if (query == 5) return static_cast<float>(last_press_.y);
    Raise(error_code::kBadArgument);
  });
}

void Runtime::SetEventHandler(int event, std::function<void()> handler) {
  Step([&] {
    // 2 is the one event a handler can be set for, and BetweenSteps runs it for a left press. An
    // empty handler switches the calls off.
    if (event != 2) Raise(error_code::kBadArgument);
    event_handler_ = std::move(handler);
  });
}

void Runtime::SetEventMode(int mode) {
  Step([&] {
    if (mode != 0 && mode != 1) Raise(error_code::kBadArgument);
    event_mode_on_ = mode == 1;
    // Otherwise a press from before the switch-off would start the handler as soon as the mode is
    // turned on again.
    if (!event_mode_on_) press_pending_ = false;
  });
}

// --- Control -----------------------------------------------------------------

void Runtime::SetErrorHandler(std::function<void()> handler) {
  // An empty handler restores the default, where an error is shown and ends the program.
  Step([&] { error_handler_ = std::move(handler); });
}

int Runtime::ErrorCode() {
  return Step([&] { return error_code_; });
}

void Runtime::RetryFailedStatement() {
  Step([&] {
    // Outside the handler there is no failed statement to repeat.
    if (!in_error_handler_) Raise(error_code::kBadArgument);
    // Just a request: the rest of the handler still runs, and RunErrorHandler reads the flag
    // afterwards.
    retry_requested_ = true;
  });
}

void Runtime::EndProgram(int exit_code) {
  // Thrown as an exception so that it also leaves any running handler, with the FlagScope objects
  // cleaning up on the way.
  throw ProgramEnd{exit_code};
}

void Runtime::DeleteFile(const std::string& path) {
  Step([&] {
    const std::filesystem::path target = FileSystemPath(path);
    std::error_code error;
    // Looks at a link itself and not at its target, so a link that points nowhere can be deleted
    // too. Folders are reported as not found.
    const auto status = std::filesystem::symlink_status(target, error);
    if (error || !std::filesystem::exists(status) || std::filesystem::is_directory(status)) {
      Raise(error_code::kFileNotFound);
    }
    // remove answers false without an error when the file vanished after the check; that is raised
    // like a failed removal.
    if (!std::filesystem::remove(target, error) || error) Raise(error_code::kDeviceFailure);
  });
}

bool Runtime::FileExists(const std::string& path) {
  return Step([&] {
    std::error_code error;
    // The error argument keeps this from throwing: a path that cannot be examined counts as no
    // file, as does a folder. An empty path still raises in FileSystemPath.
    return std::filesystem::is_regular_file(FileSystemPath(path), error);
  });
}

// --- Texts and numbers -----------------------------------------------------------

std::string Runtime::CurrentTime() {
  return Step([&] {
    const Host::LocalTime now = host_.Now();
    char text[16];
    // Padded to two digits each, as in "09:05:07", so the text keeps the same length and positions
    // all day.
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", now.hour, now.minute, now.second);
    return std::string(text);
  });
}

std::string Runtime::CurrentDate() {
  return Step([&] {
    const Host::LocalTime now = host_.Now();
    char text[16];
    std::snprintf(text, sizeof text, "%04d/%02d/%02d", now.year, now.month, now.day);
    return std::string(text);
  });
}

// Takes the same steps as FormatNumber in platform/number_text.cpp; a change to one needs the same
// change in the other for both to give equal texts.
std::string Runtime::NumberToText(float value) {
  return Step([&] {
    // Single precision shows at most 7 significant digits; non-negative
    // numbers get a leading blank where the sign would stand.
    char text[32];
    // %G changes to exponent form when seven digits do not suffice: 16777216 becomes
    // "1.677722E+07".
    std::snprintf(text, sizeof text, "%.7G", static_cast<double>(value));
    std::string digits(text);
    if (const std::size_t e = digits.find('E'); e != std::string::npos) {
      // 1E+10 rather than 1.000000E+10.
      std::string mantissa = digits.substr(0, e);
      // Holds sign and digits, such as "+07". Zeros are removed only while more than two digits
      // remain, so "07" stays as it is.
      std::string exponent = digits.substr(e + 1);
      std::string sign = exponent.substr(0, 1);
      exponent = exponent.substr(1);
      while (exponent.size() > 2 && exponent[0] == '0') exponent.erase(0, 1);
      digits = mantissa + "E" + sign + exponent;
    }
    if (digits == "-0") digits = "0";
    // The blank keeps positive and negative numbers aligned: " 5" is as long as "-5".
    return value >= 0 || digits == "0" ? " " + digits : digits;
  });
}

// Reads the number at the start of the text and ignores what follows it: "12abc" gives 12. The
// accepted part is gathered in a string first, so strtod does not see forms such as "inf" or
// hexadecimal.
float Runtime::ParseNumber(const std::string& text) {
  return Step([&] {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    std::string number;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) number += text[i++];
    bool digits = false;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      number += text[i++];
      digits = true;
    }
    if (i < text.size() && text[i] == '.') {
      number += text[i++];
      while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        number += text[i++];
        digits = true;
      }
    }
    // Covers an empty text, plain words and a lone sign or point, all of which read as 0 without
    // an error.
    if (!digits) return 0.0f;
    if (i < text.size() && (text[i] == 'E' || text[i] == 'e' || text[i] == 'D' || text[i] == 'd')) {
      std::string exponent = "e";
      // Reads ahead with its own index, because the letter belongs to the number only if digits
      // follow: "3D2" is 300, while "3DX" is 3.
      std::size_t j = i + 1;
      if (j < text.size() && (text[j] == '+' || text[j] == '-')) exponent += text[j++];
      bool exponent_digits = false;
      while (j < text.size() && text[j] >= '0' && text[j] <= '9') {
        exponent += text[j++];
        exponent_digits = true;
      }
      if (exponent_digits) number += exponent;
    }
    const double value = std::strtod(number.c_str(), nullptr);
    // The test is made on the double: 1E39 is finite there but too large for a float, and 1E400 is
    // already infinite.
    if (!std::isfinite(value) || std::fabs(value) > std::numeric_limits<float>::max()) {
      Raise(error_code::kOverflow);
    }
    return static_cast<float>(value);
  });
}

std::string Runtime::ToFullWidth(const std::string& text) {
  return Step([&] { return ToFullWidthCp932(text); });
}

std::string Runtime::RightPart(const std::string& text, float count) {
  return Step([&] {
    const int n = RoundToInteger(count);
    if (n < 0) Raise(error_code::kBadArgument);
    // Limits the count to the length, so the subtraction below cannot wrap; asking for 10 of 4
    // bytes returns the whole text. Bytes are counted, so a two-byte character can be cut.
    const std::size_t keep = std::min<std::size_t>(static_cast<std::size_t>(n), text.size());
    return text.substr(text.size() - keep);
  });
}

std::string Runtime::MidPart(const std::string& text, float start, float count) {
  return Step([&] {
    const int first = RoundToInteger(start);
    const int n = RoundToInteger(count);
    // The start position counts from 1: "ABCDE" from 2 for 3 gives "BCD".
    if (first < 1 || n < 0) Raise(error_code::kBadArgument);
    // A start beyond the end is an empty result. It must be caught here, since substr would throw
    // for a position past the end.
    if (static_cast<std::size_t>(first) > text.size()) return std::string();
    return text.substr(static_cast<std::size_t>(first) - 1, static_cast<std::size_t>(n));
  });
}

float Runtime::TextLength(const std::string& text) {
  // Bytes, not characters: a two-byte character counts as 2, in line with RightPart and MidPart.
  return Step([&] { return static_cast<float>(text.size()); });
}

float Runtime::Floor(float value) {
  return Step([&] { return std::floor(value); });
}

std::int32_t Runtime::NearestInteger(double value) {
  return Step([&] { return RoundToInteger(value); });
}

// The common conversion for coordinates, counts and indexes: 2.5 gives 3 and -2.5 gives -3. It is
// called inside statement bodies and so does not use Step itself; NearestInteger is the form that
// does.
std::int32_t Runtime::RoundToInteger(double value) {
  // Halves away from zero, as std::round does.
  const double rounded = std::round(value);
  // Written as a negated range test so that NaN, which fails every comparison, raises as well. It
  // must precede the cast, which is undefined for values outside the range.
  if (!(rounded >= std::numeric_limits<std::int32_t>::min() &&
        rounded <= std::numeric_limits<std::int32_t>::max())) {
    Raise(error_code::kOverflow);
  }
  return static_cast<std::int32_t>(rounded);
}

// The upper bound is itself a valid index: with 10, an index of 10.4 rounds to 10 and passes,
// while 10.5 becomes 11 and raises.
int Runtime::CheckedIndex(float index, int upper_bound) {
  return Step([&] {
    const int i = RoundToInteger(index);
    if (i < 0 || i > upper_bound) Raise(error_code::kSubscriptOutOfRange);
    return i;
  });
}

// --- Image conversion -------------------------------------------------------------

std::int32_t Runtime::JPEG2BMP(const std::string& jpeg_path, const std::string& bmp_path) {
  return Step([&] {
    // Dropped before the new conversion, which frees the memory and keeps an old picture from
    // surviving a failure.
    last_conversion_.reset();
    const std::filesystem::path bmp = FileSystemPath(bmp_path);
    auto picture = ConvertJpegToBmpKeepingPicture(FileSystemPath(jpeg_path), bmp);
    // Failed conversions are reported by the return value and do not start the error handler; only
    // a bad path raises.
    if (!picture.ok()) return 1;
    // Taken after the file was written, so that LoadBitmapFile can tell whether it is still the
    // same one. Without an identity nothing is kept and the next load reads the file.
    if (auto identity = IdentityOf(bmp)) {
      last_conversion_ = ConvertedPicture{bmp, *identity, std::move(picture).value()};
    }
    return 0;
  });
}

void Runtime::BMP2JPEG(const std::string& bmp_path, const std::string& jpeg_path,
                       std::int32_t quality, std::int32_t mode) {
  Step([&] {
    const Status status =
        ConvertBmpToJpeg(FileSystemPath(bmp_path), FileSystemPath(jpeg_path), quality, mode);
    // Whatever the kind of failure, the program sees this one code, unlike JPEG2BMP with its
    // return value.
    if (!status.ok()) Raise(error_code::kWriteFailed);
  });
}

std::string Runtime::PrivateFolder() {
  return Step([&] {
    std::filesystem::path folder = host_.PrivateFolder();
    std::error_code error;
    // Does nothing for a folder that exists. The mode is set separately afterwards, so that an
    // existing folder is limited to its owner as well.
    std::filesystem::create_directories(folder, error);
    ::chmod(folder.c_str(), 0700);
    auto text = Utf8ToCp932(folder.string());
    if (!text) Raise(error_code::kBadArgument);
    return *text;
  });
}

// Maps a program's path to a real one: "C:\DATA\A.BMP" becomes DATA/A.BMP below the home folder,
// and a path without the drive is kept as given apart from its separators.
std::filesystem::path Runtime::FileSystemPath(const std::string& path) {
  std::string rest = path;
  std::filesystem::path base;
  if (StartsWithDriveC(rest)) {
    base = host_.HomeFolder();
    rest = rest.substr(3);
  }
  auto utf8 = Cp932ToUtf8(ForwardSlashes(rest));
  // An empty path or one that cannot be converted exactly raises, as a replaced character would
  // lead to a different file.
  if (!utf8 || path.empty()) Raise(error_code::kBadArgument);
  return base.empty() ? std::filesystem::path(*utf8) : base / *utf8;
}

}  // namespace pomurino
