// What the JPEG decoder and encoder share of libjpeg: its headers, the error
// manager that leaves the library by longjmp, the rows handed over per call.
// Private to the image library.
#pragma once

#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE and size_t declared first

#include <jpeglib.h>
// After jpeglib.h: its configuration decides which message codes exist.
#include <jerror.h>

// libjpeg reports errors by calling error_exit, which must not return. It is C
// built without unwind tables, so a C++ exception cannot pass through it; we
// leave it with longjmp instead. Every function that calls into libjpeg sets its
// own jump point and keeps only trivially destructible locals, and every object
// with a destructor (the library state, the picture, buffers) lives in a frame
// outside the jump, so the longjmp skips nothing that needs cleaning up.

namespace pomurino::jpeg_library {

// Rows handed to libjpeg per call, in both directions: more than the
// decoder's own output group (at most 4 rows), so each call does real work.
constexpr int kRowsPerBatch = 16;

struct ErrorManager {
  jpeg_error_mgr library;  // first, so the library's pointer converts back
  std::jmp_buf jump;
};

// Errors leave through errors.jump; warnings that lose picture data too;
// nothing is printed.
void InstallErrorManager(ErrorManager& errors);

}  // namespace pomurino::jpeg_library
