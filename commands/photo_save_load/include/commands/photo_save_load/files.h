// Pictures and page files: the photo into the page's top half, the page saved
// as a bitmap or JPEG file, a saved page loaded back into the page.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "state/program_state.h"

namespace pomurino {

// The title of the save dialog and of the question before a file is
// replaced; the batch command answers that question by it.
inline constexpr std::u8string_view kSaveDialogTitle = u8"カレンダーの保存";

// The frame the photo command stretches a photo into: the page's top half,
// 640 x 480, less a margin of 30 pixels all round.
inline constexpr int kPhotoFrameWidth = 580;
inline constexpr int kPhotoFrameHeight = 420;
inline constexpr Rect kPhotoFrame{30, 30, kPhotoFrameWidth, kPhotoFrameHeight};  // page pixels

// How the photo command reads a file by its name: as JPEG when the name ends
// in "JPG" or "jpg", as a bitmap file otherwise.
inline bool ReadsAsJpeg(std::string_view name) {
  return name.ends_with("JPG") || name.ends_with("jpg");
}

// The first bytes of every JPEG file: the start-of-image marker and the lead
// byte of the marker after it. No bitmap file begins so ("BM").
inline constexpr std::uint8_t kJpegStart[] = {0xFF, 0xD8, 0xFF};

// How a file is read: by its name, except that a file the name would have
// read as a bitmap but that begins as a JPEG (a "photo.Jpg", "IMG_1.jpeg")
// is read as the JPEG it is.
inline bool ReadsAsJpeg(std::string_view name, bool begins_as_jpeg) {
  return ReadsAsJpeg(name) || begins_as_jpeg;
}

// How a file is read, by its name and the kind its content shows: a PNG,
// WebP or HEIF photo as what it is, whatever its name; any other file as
// ReadsAsJpeg says, as a JPEG or a bitmap file.
inline PhotoKind ReadsAs(std::string_view name, PhotoKind content) {
  if (ReadByPlugIn(content)) return content;
  return ReadsAsJpeg(name, content == PhotoKind::kJpeg) ? PhotoKind::kJpeg : PhotoKind::kBmp;
}

// The names the photo dialog lists: "*.JPG" and "*.BMP" in any case. (A
// "photo.Jpg" is listed, and then read as a bitmap file, as the window does.)
bool ListedByPhotoDialog(std::string_view name);

// The endings of the names of every kind of photo the program reads, matched
// in any case: the JPEG endings cameras and phones write, bitmaps, PNG
// (screenshots), WebP (the web) and HEIF (phones). The photo dialog's third
// file type and the batch command's folder of photos list the same names.
inline constexpr std::string_view kPhotoNameEndings[] = {".jpg", ".jpeg", ".jpe",  ".bmp",
                                                         ".png", ".webp", ".heic", ".heif"};

// Whether `name` ends in one of kPhotoNameEndings, in any case.
bool HasPhotoNameEnding(std::string_view name);

// The photo dialog's file types: the two the window always offered first,
// then every kind it reads (kPhotoNameEndings).
std::string PhotoDialogFilter();

// What the notice after a failed read or save says about the file, below its
// name; the batch command gives the same reasons in the user's language.
std::u8string_view ReasonText(PictureProblem problem);
std::u8string_view ReasonText(WriteProblem problem);

// A plug-in of the program that cannot be had (a kPartMissing or
// kPartNotTrusted failure, system/plug_in.h), as its notice names it: the
// photo readers, the HEIF reader (a package of its own), printing.
enum class PartNotice { kPhotosMissing, kHeifMissing, kPrintingMissing, kNotTrusted };
PartNotice PartNoticeOf(const Failure& part);
// The notice, with "%s" for the plug-in folder and then the plug-in's file;
// the batch command gives the same notices in the user's language.
std::u8string_view PartNoticeText(PartNotice notice);
// The notice of `part`, filled in, in program text.
std::string PartNoticeFor(const Failure& part);

// The menu commands.
void LoadPhoto(ProgramState& state);
void SaveCalendar(ProgramState& state);
void LoadCalendar(ProgramState& state);

}  // namespace pomurino
