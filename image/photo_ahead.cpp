/*
 * Decodes one JPEG on a background thread started by the constructor; Take joins that thread
 * before it reads the identity and picture the thread wrote.
 */
#include "image/photo_ahead.h"

#include <system_error>
#include <utility>

#include "image/jpeg_decoder.h"

namespace pomurino {

PhotoDecodedAhead::PhotoDecodedAhead(std::filesystem::path jpeg) : file_(std::move(jpeg)) {
  try {
    decoding_ = std::jthread([this] {
      // Noted before decoding, so a file replaced meanwhile no longer matches in Take.
      identity_ = IdentityOf(file_);
      if (!identity_) return;
      Result<Bitmap> read = ReadJpegFile(file_);
      if (read.ok()) picture_ = std::move(read).value();
    });
  } catch (const std::system_error&) {
    // No thread: the photo step decodes the photo itself.
  }
}

std::optional<Bitmap> PhotoDecodedAhead::Take(const FileLocation& file) {
  if (decoding_.joinable()) decoding_.join();
  if (!picture_ || !identity_ || IdentityOf(file) != identity_) return std::nullopt;
  return std::exchange(picture_, std::nullopt);
}

}  // namespace pomurino
