#include "jpeg_library.h"

namespace pomurino::jpeg_library {
namespace {

[[noreturn]] void LeaveLibrary(j_common_ptr info) {
  std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1);
}

// libjpeg warns, and carries on, when picture data is missing or damaged: it
// fills what it could not decode with grey (flat blocks, or a picture without
// its missing scans). A photo with grey bands is no photo for a calendar page,
// so such a warning ends decoding as an error. That covers a file that ends
// early (also one cut right before its end marker: the decoder cannot tell the
// two apart) and a scan cut short, a bad entropy code, a lost restart marker
// and a broken progression. Warnings about bytes outside the picture data
// (extraneous bytes between segments, as motion-JPEG frames often have, an odd
// JFIF version or ICC chunk) leave the picture intact and are ignored.
bool LosesPictureData(int message_code) {
  switch (message_code) {
    case JWRN_JPEG_EOF:
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_ARITH_BAD_CODE:
    case JWRN_MUST_RESYNC:
    case JWRN_BOGUS_PROGRESSION:
      return true;
    default:
      return false;
  }
}

// Levels >= 0 are trace messages; < 0 a warning, with its code in msg_code.
void OnMessage(j_common_ptr info, int level) {
  if (level < 0 && LosesPictureData(info->err->msg_code)) LeaveLibrary(info);
}

// Nothing is printed: the failure goes back to the caller as a value.
void DiscardMessage(j_common_ptr) {}

}  // namespace

void InstallErrorManager(ErrorManager& errors) {
  jpeg_std_error(&errors.library);
  errors.library.error_exit = LeaveLibrary;
  errors.library.emit_message = OnMessage;
  errors.library.output_message = DiscardMessage;
}

}  // namespace pomurino::jpeg_library
