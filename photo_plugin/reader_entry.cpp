// The entry point of both photos plug-ins (system/plug_in.h): the reader of
// the plug-in's own formats, with nothing thrown across the C boundary.
#include <new>
#include <type_traits>

#include "photo_plugin/photos.h"
#include "readers.h"
#include "system/plug_in.h"

namespace {

PomurinoPhotoOutcome Decode(PomurinoPhotoFormat format, const std::uint8_t* bytes, std::size_t size,
                            const PomurinoPhotoTarget* target) {
  try {
    return pomurino::photos::DecodeOwnFormat(format, pomurino::photos::Bytes(bytes, size), *target);
  } catch (const std::bad_alloc&) {
    return POMURINO_PHOTO_OUT_OF_MEMORY;
  }
}

constexpr PomurinoPhotoReader kReader{Decode};

}  // namespace

extern "C" __attribute__((visibility("default"))) const void* pomurino_plug_in(
    int interface_version) {
  return interface_version == POMURINO_PHOTOS_INTERFACE_VERSION ? &kReader : nullptr;
}

static_assert(std::is_same_v<decltype(&pomurino_plug_in), pomurino::PlugInEntry>,
              "the entry point has the type every plug-in's has");
