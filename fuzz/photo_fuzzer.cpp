// libFuzzer target for the photos plug-ins' readers (PNG, WebP, HEIF), as the
// program reaches them: told by content, decoded within the budget, a picture
// or a failure out, never one over the pixel limit or out of proportion to the
// input.
#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz_support.h"
#include "image/bitmap.h"
#include "image/photo_file.h"
#include "photo_plugin/photos.h"
#include "system/plug_in.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzz::CpuBudget budget;
  // Held for the whole run: the reader's own opening and closing of it for
  // each input then never unmaps the plug-in's coverage counters.
  static const pomurino::Result<pomurino::PlugIn> held[] = {
      pomurino::PlugIn::Open(POMURINO_PHOTOS_PLUG_IN),
      pomurino::PlugIn::Open(POMURINO_HEIF_PLUG_IN)};
  for (const auto& plug_in : held)
    fuzz::Check(plug_in.ok(), "the plug-ins are built beside the fuzzer");
  const std::span<const std::uint8_t> bytes(data, size);
  const pomurino::PhotoKind kind =
      pomurino::PhotoKindOf(bytes.first(std::min(size, pomurino::kPhotoKindBytes)));
  if (!pomurino::ReadByPlugIn(kind)) return 0;
  auto picture = pomurino::DecodePlugInPhoto(kind, bytes);
  if (picture.ok()) {
    const pomurino::Bitmap& p = picture.value();
    fuzz::Check(pomurino::ImageSizeAllowed(p.width(), p.height()), "within the pixel limit");
    fuzz::Check(
        pomurino::InProportionToStoredBytes(p.width(), p.height(), static_cast<std::int64_t>(size)),
        "a decoded picture is in proportion to the file");
  }
  return 0;
}
