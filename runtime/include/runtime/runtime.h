// The runtime the program runs on: its operations under the names the program
// uses, runtime errors with their numbers, the error handler with retry, and
// the delivery of window events between the program's steps.
//
// Every operation is one step. Before it runs, the runtime takes the host's
// pending events (pointer, left-button press, close request), delivers a press
// to the registered handler and ends the program on a close request. A failing
// operation raises RuntimeError; the step catches it and runs the program's
// error handler in its place; RetryFailedStatement makes the step run again.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <vector>

#include "image/bitmap.h"
#include "image/bmp_file.h"
#include "image/photo_ahead.h"
#include "image/photo_file.h"
#include "page_recipe/page_recipe.h"
#include "runtime/host.h"
#include "system/atomic_file.h"
#include "system/failure.h"
#include "system/file_io.h"
#include "system/private_folder.h"
#include "system/write_problem.h"

namespace pomurino {

class Font;
class TextGrid;
class WorkFiles;

// Runtime error numbers.
namespace error_code {
inline constexpr int kBadArgument = 5;
inline constexpr int kOverflow = 6;
inline constexpr int kOutOfMemory = 7;
inline constexpr int kSubscriptOutOfRange = 9;
inline constexpr int kDeviceFailure = 27;
inline constexpr int kCannotCreateFile = 57;
inline constexpr int kFileNotFound = 63;
inline constexpr int kWriteFailed = 67;
inline constexpr int kNotABitmap = 75;
inline constexpr int kPrintOutOfMemory = 89;
}  // namespace error_code

struct RuntimeError {
  int code;
  // A plug-in of the program the operation could not have (Runtime::PartFailure).
  std::optional<Failure> part = std::nullopt;
};

// Thrown by EndProgram and on a close request; unwinds to main, which returns
// the exit code.
struct ProgramEnd {
  int exit_code;
};

// A picture variable: created once, then empty or holding one image.
struct Picture {
  bool created = false;
  std::optional<Bitmap> image;
};

// The printer variable: created once, connected during a print.
struct PrinterObject {
  bool created = false;
  bool connected = false;
  bool in_document = false;
  bool in_page = false;
  int coordinate_units = 0;              // 2: 0.1 mm
  Paper paper = Paper::kPrinterDefault;  // what the next document asks for
};

// The main window as a drawing target.
struct MainWindowTarget {};
inline constexpr MainWindowTarget kMainWindow{};

// What drawing operations act on: the main window, a picture or the printer.
class Target {
 public:
  Target(MainWindowTarget) {}                             // NOLINT: implicit on purpose
  Target(Picture& picture) : picture_(&picture) {}        // NOLINT
  Target(PrinterObject& printer) : printer_(&printer) {}  // NOLINT
  bool is_window() const { return !picture_ && !printer_; }
  Picture* picture() const { return picture_; }
  PrinterObject* printer() const { return printer_; }

 private:
  Picture* picture_ = nullptr;
  PrinterObject* printer_ = nullptr;
};

// Line shapes of DrawLine.
enum class LineShape { kLine = 0, kBox = 1, kFilledBox = 2 };

// DrawLine's combine modes: 0 plain copy, 4 exclusive-or.
inline constexpr int kCombineCopy = 0;
inline constexpr int kCombineExclusiveOr = 4;

// Message box codes.
inline constexpr int kButtonsOk = 0;
inline constexpr int kButtonsOkCancel = 1;
inline constexpr int kButtonsRetryCancel = 5;
inline constexpr int kIconStop = 0;
inline constexpr int kIconInformation = 3;
inline constexpr int kAnswerOk = 0;
inline constexpr int kAnswerCancel = 1;
inline constexpr int kAnswerRetry = 3;

// Why a file a person chose cannot be read as a picture; kNone when it was.
enum class PictureProblem {
  kNone,
  kMissing,          // no such file (or folder on its way)
  kNotPermitted,     // there, but this user may not read it
  kNotAPicture,      // neither a JPEG nor a bitmap file
  kUnsupportedKind,  // a valid picture of a kind the readers do not take (12-bit JPEG)
  kTooLarge,
  kDamaged,
  kPartMissing,     // the plug-in that reads its kind is not installed
  kPartNotTrusted,  // the plug-in that reads its kind is there, but others could have changed it
};

// What a failed read of a chosen file means to the person who chose it;
// nullopt for failures that are no fault of the file (memory, the program's
// own arguments), which stay runtime errors. A file that begins with the
// `signature` of the format it was read as, but is refused, is damaged.
std::optional<PictureProblem> PictureProblemOf(const Failure& failure, const FileLocation& file,
                                               std::span<const std::uint8_t> signature);

// The text the input, open and save dialogs return when cancelled.
inline const std::string kCancelText(1, '\x1b');

// How a runtime without a person in front of it (the batch command) keeps
// its files; the window's runtime takes the defaults.
struct RuntimeOptions {
  // The work files' pictures stay in memory and are never written: a run
  // that reads back only what it wrote itself needs no copy on the disk.
  bool work_files_in_memory = false;
  // The user's files are saved into this group, to be settled (flushed and
  // named together) by whoever owns it; null: each save is flushed and named
  // before it returns.
  SaveGroup* saves = nullptr;
  // A JPEG photo decoded ahead, which the photo step of a run whose work
  // files stay in memory takes when it reads that very file; null: none.
  PhotoDecodedAhead* photo_ahead = nullptr;
  // How the pictures the program allocates take huge pages: a run that fills
  // and frees page after page gives each page-sized picture a whole one; the
  // window, which keeps its few for hours, takes none it would not fill.
  HugePageRounding pictures = HugePageRounding::kPhotosOnly;
};

class Runtime {
 public:
  explicit Runtime(Host& host, RuntimeOptions options = {});
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  Host& host() { return host_; }

  // Runs one step: events first, then the operation; a runtime error goes to
  // the error handler, which may have the operation run again.
  template <class Operation>
  decltype(auto) Step(Operation&& operation);

  // Raises a runtime error from a failure value; the one place where failures
  // become numbered errors.
  [[noreturn]] static void Raise(const Failure& failure);
  [[noreturn]] static void Raise(int code) { throw RuntimeError{code}; }
  static void RaiseIfFailed(const Status& status);
  template <class T>
  static T ValueOrRaise(Result<T>&& result) {
    if (!result.ok()) Raise(result.failure());
    return std::move(result).value();
  }

  // --- Drawing -------------------------------------------------------------
  void ClearScreen(int mode);
  void DrawLine(Target target, float x1, float y1, float x2, float y2, int colour, LineShape shape,
                int combine_mode);
  void DrawScaledText(Target target, float x, float y, const std::string& text,
                      float horizontal_magnification, float vertical_magnification, int colour);
  void SetPaletteColour(int index, int green, int red, int blue);
  // The colour a picture's colour number draws in; error 5 outside 0..15.
  static Rgb PictureColour(int colour);

  // --- Text grid of the main window -----------------------------------------
  void SetTextColour(int colour);
  void MoveTextCursor(float column, float row);
  void PrintText(const std::string& text);
  std::string Spaces(float count);

  // --- Window ---------------------------------------------------------------
  bool IsAlreadyRunning();
  float GetDeviceCapability(int index);  // 8: screen width, 10: screen height
  float GetWindowWidth();
  float GetWindowHeight();
  void MoveWindow(float x, float y);
  void SetWindowTitle(const std::string& title);
  void SetImeMode(int mode);  // 2 off, 1 on

  // --- Dialogs --------------------------------------------------------------
  int MessageBox(Dialog dialog, const std::string& caption, const std::string& text, int buttons,
                 int icon);
  int MessageBox(const std::string& caption, const std::string& text, int buttons, int icon) {
    return MessageBox(Dialog::kUnnamed, caption, text, buttons, icon);
  }
  std::string InputBox(const std::string& title, const std::string& prompt,
                       const std::string& default_text);
  std::string OpenFileDialog(const std::string& title, const std::string& default_path,
                             const std::string& filter, int flag);
  std::string SaveFileDialog(const std::string& title, const std::string& default_path,
                             const std::string& filter, int flag);

  // --- Pictures -------------------------------------------------------------
  void CreateBitmapObject(Picture& picture);
  void AllocateBitmap(Picture& picture, float width, float height);
  void FreeBitmap(Picture& picture);
  // FreeBitmap handing the picture over instead of dropping it; error 5 for
  // an empty picture.
  Bitmap TakeBitmap(Picture& picture);
  void LoadBitmapFile(Picture& picture, const std::string& path);
  void SaveBitmapFile(Picture& picture, const std::string& path);
  // LoadBitmapFile for a file a person chose: a file that cannot be read as a
  // picture is a problem to tell the person about, returned instead of
  // raised; the picture then stays empty. Every other failure is raised.
  PictureProblem TryLoadBitmapFile(Picture& picture, const std::string& path);
  // SaveBitmapFile for a file a person named: a target that cannot be
  // written is a problem to tell the person about, returned instead of
  // raised; the target is then as it was. nullopt when the file was saved.
  std::optional<WriteProblem> TrySaveBitmapFile(Picture& picture, const std::string& path);
  float BitmapWidth(Picture& picture);
  float BitmapHeight(Picture& picture);
  void StretchCopy(Picture& destination, float dx, float dy, float dw, float dh, Picture& source,
                   float sx, float sy, float sw, float sh);
  void DrawBitmap(Target target, Picture& source, float x, float y, float width, float height);
  void CopyRegion(Picture& destination, float dx, float dy, float width, float height,
                  Picture& source, float sx, float sy);

  // --- Printer --------------------------------------------------------------
  void CreatePrinterObject(PrinterObject& printer);
  void OpenPrinter(PrinterObject& printer, const std::string& name);
  // The paper the user was told to insert, by the program's letter ("H"
  // postcard, "B" B5, "A" A4; anything else leaves the printer's default),
  // for the documents of this connection.
  void SelectPrintPaper(PrinterObject& printer, const std::string& paper_kind);
  // The sheet the printer uses instead of the selected paper, which it does
  // not have, in program text ("A4 210 x 297 mm"); empty when it has it.
  std::string PrintSheetInstead(PrinterObject& printer);
  // What the printer said of itself at its last failure, in program text;
  // empty when it said nothing.
  std::string PrinterProblem();
  void StartPrintDocument(PrinterObject& printer, const std::string& document_name);
  void StartPrintPage(PrinterObject& printer);
  void SetCoordinateUnits(PrinterObject& printer, int units);
  // The page drawn from its recipe at the printer's resolution into the
  // rectangle (as DrawBitmap places a picture); `raster`, the 640 x 960
  // page, for its halves that are pictures.
  void DrawPage(PrinterObject& printer, const PageRecipe& recipe, Picture& raster, float x, float y,
                float width, float height);
  void EndPrintPage(PrinterObject& printer);
  void EndPrintDocument(PrinterObject& printer);
  void ClosePrinter(PrinterObject& printer);
  // A print handed over earlier that has failed since raises kDeviceFailure
  // here, once; retried, the statement sends its page again.
  void FollowUpPrinting();

  // --- Mouse and events -------------------------------------------------------
  float MousePosition(int axis);                                   // 0: x, 1: y
  float MouseButtonInfo(int button, int query);                    // button 0, query 4: x, 5: y
  void SetEventHandler(int event, std::function<void()> handler);  // event 2
  void SetEventMode(int mode);                                     // 1 on, 0 off
  // Blocks until the host has a new event; the program's idle loops call it
  // instead of spinning.
  void WaitForEvents();

  // --- Control ----------------------------------------------------------------
  void SetErrorHandler(std::function<void()> handler);
  int ErrorCode();
  // The error handler's error, when it is a plug-in of the program that is
  // missing or refused (kPartMissing, kPartNotTrusted, naming its file):
  // raised as the error of the operation that needed it (a printer's 27),
  // but to be reported as itself.
  std::optional<Failure> PartFailure() const { return part_failure_; }
  void RetryFailedStatement();
  [[noreturn]] void EndProgram(int exit_code);
  void DeleteFile(const std::string& path);
  bool FileExists(const std::string& path);

  // --- Texts and numbers ------------------------------------------------------
  std::string CurrentTime();  // "10:15:07"
  std::string CurrentDate();  // "2004/01/05"
  std::string NumberToText(float value);
  float ParseNumber(const std::string& text);
  // A person's answer to a number question, full-width digits included;
  // nullopt when it says no number (see ParseTypedNumber in number_text.h).
  std::optional<float> ParseAnswerNumber(const std::string& answer);
  // The answer with full-width digits, minus and full stop made ASCII.
  std::string AsciiNumberForms(const std::string& answer);
  std::string ToFullWidth(const std::string& text);
  std::string RightPart(const std::string& text, float count);
  std::string MidPart(const std::string& text, float start, float count);
  float TextLength(const std::string& text);
  float Floor(float value);
  std::int32_t NearestInteger(double value);
  // The same rounding for the runtime's own use inside a step.
  static std::int32_t RoundToInteger(double value);
  // Index check of the program's arrays: the rounded index, or error 9.
  int CheckedIndex(float index, int upper_bound);

  // --- Image conversion -------------------------------------------------------
  // The conversion library's two functions as steps. JPEG2BMP's result is
  // returned for the caller to ignore; a failed BMP2JPEG is a write failure.
  std::int32_t JPEG2BMP(const std::string& jpeg_path, const std::string& bmp_path);
  void BMP2JPEG(const std::string& bmp_path, const std::string& jpeg_path, std::int32_t quality,
                std::int32_t mode);

  // JPEG2BMP for a file a person chose: the bitmap file is replaced only by
  // a picture decoded whole, and is left as it was when the JPEG file cannot
  // be read (the problem is returned). Failing to write the bitmap file is
  // raised.
  PictureProblem TryJPEG2BMP(const std::string& jpeg_path, const std::string& bmp_path);
  // TryJPEG2BMP for a PNG, WebP or HEIF photo, told by its content.
  PictureProblem TryPhotoToBMP(const std::string& photo_path, const std::string& bmp_path);
  // The kind of photo `path`'s content shows (kOther when it cannot be read).
  PhotoKind PhotoKindOfFile(const std::string& path);
  // BMP2JPEG for a file a person named, as TrySaveBitmapFile: the JPEG
  // file's problem is returned; the bitmap file's failures are raised.
  std::optional<WriteProblem> TryBMP2JPEG(const std::string& bmp_path, const std::string& jpeg_path,
                                          std::int32_t quality, std::int32_t mode);

  // The private per-user folder (cp932), created and checked on first use.
  std::string PrivateFolder();

  // The window's text layer, for tests.
  const TextGrid& WindowTextGrid() const { return *text_grid_; }

  // Turns a program path (cp932, "C:\" meaning the home folder) into a file
  // system path; error 5 when it has no file system form or is longer than
  // the system takes.
  std::filesystem::path FileSystemPath(const std::string& path);
  // The same as a place to open: a file of the private folder through the
  // folder's descriptor.
  FileLocation FileSystemLocation(const std::string& path);

 private:
  void BetweenSteps();
  void TakeHostEvents();
  void RunErrorHandler(int code, bool& retry);
  void ReportFatal(int code);
  const Bitmap& ImageOf(Picture& picture);
  // The picture about to be drawn on, moved or freed: a save that borrowed it
  // takes its copy first.
  Bitmap& ChangedImageOf(Picture& picture);
  void GiveUpImage(Picture& picture);
  // Waits for the work file being written behind, if any, and raises its
  // failure.
  void SettleWorkFile();
  // Runs one of the long operations through the host's RunLongOperation;
  // what `operation` returns or throws comes back here.
  template <class Operation>
  std::invoke_result_t<Operation&> Aside(OnClose on_close, Operation&& operation);
  // A file of the user's, flushed and named at once, or into the save group.
  Status WriteUserFile(const FileLocation& target, const std::function<Status(FileSink&)>& produce,
                       const std::function<Status()>& before_rename = {});
  // A photo decoded for the work file `bmp`: written into it, or kept in
  // memory alone. `remove_on_failure`: a failed conversion removes the file.
  Result<Bitmap> ConvertJpegToWorkFile(const FileLocation& jpeg, const FileLocation& bmp,
                                       bool remove_on_failure);
  Status WriteBitmap(const Bitmap& bitmap, const FileLocation& target);
  // How a kind of photo is read: decoded alone, or decoded and written into
  // the bitmap file `bmp` as it goes.
  struct PhotoReaders {
    Result<Bitmap> (*read)(const FileLocation& photo);
    Result<Bitmap> (*read_writing_bmp)(const FileLocation& photo, const FileLocation& bmp);
    bool jpeg = false;  // the photo may have been decoded ahead
  };
  // A chosen photo decoded for the work file `bmp`: written into it, or kept
  // in memory alone.
  Result<Bitmap> ConvertPhotoToWorkFile(const FileLocation& photo, const FileLocation& bmp,
                                        PhotoReaders readers);
  // A chosen photo converted into the bitmap file `bmp_path`; a refused photo
  // whose file begins with `signature` is damaged.
  PictureProblem TryConvertToBmp(const std::string& photo_path, const std::string& bmp_path,
                                 PhotoReaders readers, std::span<const std::uint8_t> signature);
  // The JPEG file of a bitmap file, and how the bitmap file (a work file
  // perhaps still being written) came out; a failed bitmap file leaves the
  // JPEG file as it was.
  struct JpegOfBitmap {
    Status bitmap_file, jpeg_file;
  };
  JpegOfBitmap WriteJpegOfBitmapFile(const FileLocation& bmp, const FileLocation& jpeg,
                                     std::int32_t quality, std::int32_t mode);
  // Where a person's file goes, or nullopt when its path is longer than the
  // system takes.
  std::optional<FileLocation> SaveLocation(const std::string& path);
  // A failed write of a person's file as the problem to tell them; failures
  // of memory are raised.
  static WriteProblem ProblemOfWriting(const Status& status, const FileLocation& target);
  Rgb ColourOf(const Target& target, int colour);
  // Drawing marks the block it changed; the host is shown the window when the
  // program next asks the user something (waits, reads the pointer, opens a
  // dialog) or ends. A menu pass that redraws its entries in dozens of steps
  // then costs one composite and one presentation instead of one per step,
  // and whenever the user can see or answer, the window is as it would be
  // after each step.
  void WindowChanged(Rect changed);
  void ShowWindowChanges();
  FileDialogRequest ParseFileDialog(FileDialogRequest::Kind kind, const std::string& title,
                                    const std::string& default_path, const std::string& filter,
                                    int flag);
  // The font, loaded when first needed; a font that cannot be loaded ends the
  // program.
  Font& font();
  // The private folder, opened and checked at its first use; when neither it
  // nor its fallback is safe, the runtime says which folder and why and the
  // program ends.
  const CheckedFolder& OpenedPrivateFolder();
  // Work files ("work" and two digits) an earlier run left behind.
  void RemoveLeftWorkFiles();

  Host& host_;
  std::unique_ptr<Font> font_;
  Bitmap window_drawing_;
  Bitmap window_composite_;
  std::unique_ptr<TextGrid> text_grid_;
  Rect unshown_change_{};  // empty when the host shows the composite as drawn
  Rgb window_palette_[16];
  int text_colour_ = 7;
  int cursor_column_ = 0, cursor_row_ = 0;

  // Events.
  Point pointer_{0, 0};
  Point last_press_{0, 0};
  bool press_pending_ = false;
  bool unseen_events_ = false;  // events taken since the last wait
  bool close_requested_ = false;
  bool event_mode_on_ = false;
  bool in_event_handler_ = false;
  std::function<void()> event_handler_;

  std::optional<CheckedFolder> private_folder_;
  SaveGroup* const saves_;
  PhotoDecodedAhead* const photo_ahead_;
  const HugePageRounding pictures_;
  // The pictures kept of the work files, the save written behind the
  // program, the replaced files closed apart. After the private folder, so
  // that a work file still being written is finished before the folder's
  // descriptor closes.
  std::unique_ptr<WorkFiles> work_files_;

  // Errors.
  std::function<void()> error_handler_;
  bool in_error_handler_ = false;
  bool retry_requested_ = false;
  int error_code_ = 0;
  std::optional<Failure> part_failure_;
};

// Unwinds to main when the program ends in the middle of a step.
template <class Operation>
decltype(auto) Runtime::Step(Operation&& operation) {
  for (;;) {
    BetweenSteps();
    int code = 0;
    try {
      return operation();
    } catch (const RuntimeError& error) {
      code = error.code;
      part_failure_ = error.part;
    } catch (const std::bad_alloc&) {
      code = error_code::kOutOfMemory;
      part_failure_.reset();
    }
    bool retry = false;
    RunErrorHandler(code, retry);
    if (!retry) EndProgram(0);
  }
}

template <class Operation>
std::invoke_result_t<Operation&> Runtime::Aside(OnClose on_close, Operation&& operation) {
  using Value = std::invoke_result_t<Operation&>;
  if constexpr (std::is_void_v<Value>) {
    host_.RunLongOperation([&] { operation(); }, on_close);
  } else {
    std::optional<Value> value;
    host_.RunLongOperation([&] { value.emplace(operation()); }, on_close);
    return std::move(*value);
  }
}

// An array of the program indexed 0..upper bound; every access is checked.
template <class T>
class RuntimeArray {
 public:
  void Create(Runtime& runtime, int upper_bound) {
    runtime_ = &runtime;
    upper_bound_ = upper_bound;
    values_.assign(static_cast<std::size_t>(upper_bound) + 1, T{});
  }
  T& operator()(float index) {
    assert(runtime_ && "array used before it was created");
    return values_[static_cast<std::size_t>(runtime_->CheckedIndex(index, upper_bound_))];
  }
  int upper_bound() const { return upper_bound_; }
  // Every element, unchecked; for looking at the array after the program ended.
  const std::vector<T>& values() const { return values_; }

 private:
  Runtime* runtime_ = nullptr;
  int upper_bound_ = -1;
  std::vector<T> values_;
};

template <class T>
class RuntimeArray2D {
 public:
  void Create(Runtime& runtime, int upper_bound_1, int upper_bound_2) {
    runtime_ = &runtime;
    upper_1_ = upper_bound_1;
    upper_2_ = upper_bound_2;
    values_.assign(static_cast<std::size_t>(upper_bound_1 + 1) * (upper_bound_2 + 1), T{});
  }
  T& operator()(float i, float j) {
    assert(runtime_ && "array used before it was created");
    const int a = runtime_->CheckedIndex(i, upper_1_);
    const int b = runtime_->CheckedIndex(j, upper_2_);
    return values_[static_cast<std::size_t>(a) * (upper_2_ + 1) + b];
  }
  // Unchecked, for looking at the array after the program ended.
  const T& value(int i, int j) const {
    return values_[static_cast<std::size_t>(i) * (upper_2_ + 1) + j];
  }

 private:
  Runtime* runtime_ = nullptr;
  int upper_1_ = -1, upper_2_ = -1;
  std::vector<T> values_;
};

}  // namespace pomurino
