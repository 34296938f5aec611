#include "reasons.h"

#include <cerrno>

#include "files/files.h"
#include "messages.h"

namespace pomurino::batch {
namespace {

constexpr PictureProblem kPictureProblems[] = {
    PictureProblem::kMissing,         PictureProblem::kNotPermitted, PictureProblem::kNotAPicture,
    PictureProblem::kUnsupportedKind, PictureProblem::kTooLarge,     PictureProblem::kDamaged,
};
constexpr WriteProblem kWriteProblems[] = {
    WriteProblem::kNoPermission, WriteProblem::kReadOnlyMedium, WriteProblem::kDiskFull,
    WriteProblem::kNameTooLong,  WriteProblem::kFolderMissing,  WriteProblem::kTargetIsFolder,
    WriteProblem::kCannotCreate,
};

std::string Utf8(std::u8string_view text) {
  return {text.begin(), text.end()};
}

}  // namespace

std::string ReadReason(PictureProblem problem) {
  switch (problem) {
    case PictureProblem::kMissing:
      return Tr("not found");
    case PictureProblem::kNotPermitted:
      return Tr("reading it is not permitted");
    case PictureProblem::kNotAPicture:
      return Tr("neither a photo (JPEG) nor a bitmap");
    case PictureProblem::kUnsupportedKind:
      return Tr("a kind of photo this program cannot read");
    case PictureProblem::kTooLarge:
      return Tr("too large to read (at most 16384 x 16384)");
    case PictureProblem::kDamaged:
    case PictureProblem::kNone:
      break;
  }
  return Tr("damaged and cannot be read");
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
    case WriteProblem::kCannotCreate:
      break;
  }
  return Tr("cannot save: the file cannot be created");
}

std::string ReasonOfReading(const Failure& failure, const std::filesystem::path& photo, bool jpeg) {
  static constexpr std::uint8_t kBmpStart[] = {'B', 'M'};
  const std::span<const std::uint8_t> start =
      jpeg ? std::span<const std::uint8_t>(kJpegStart) : std::span<const std::uint8_t>(kBmpStart);
  if (const auto problem = PictureProblemOf(failure, photo, start)) {
    return ReadReason(*problem);
  }
  return failure.kind == FailureKind::kOutOfMemory ? Tr("not enough memory to read it")
                                                   : Tr("it cannot be read");
}

std::string ReasonOfWriting(const Failure& failure, const std::filesystem::path& target) {
  if (failure.kind == FailureKind::kOutOfMemory) return Tr("not enough memory to write it");
  return WriteReason(WriteProblemAt(target, failure));
}

std::string ReasonOfListing(const std::error_code& error) {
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

std::string NoticeLine(std::string_view line) {
  for (const PictureProblem problem : kPictureProblems) {
    if (line == Utf8(ReasonText(problem))) return ReadReason(problem);
  }
  for (const WriteProblem problem : kWriteProblems) {
    if (line == Utf8(ReasonText(problem))) return WriteReason(problem);
  }
  return std::string(line);
}

}  // namespace pomurino::batch
