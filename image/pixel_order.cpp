#include "image/pixel_order.h"

#include <cstring>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define POMURINO_HAS_SHUFFLE 1
#endif

namespace pomurino {
namespace {

void SwapOneByOne(const std::uint8_t* __restrict in, std::uint8_t* __restrict out,
                  std::size_t pixels) {
  for (std::size_t i = 0; i < pixels; ++i, in += 3, out += 3) {
    out[0] = in[2];
    out[1] = in[1];
    out[2] = in[0];
  }
}

#ifdef POMURINO_HAS_SHUFFLE
// Four pixels per byte shuffle: a photo's rows go at nearly the speed of a
// plain copy, where the loop above takes three times as long.
__attribute__((target("ssse3"))) void SwapShuffled(const std::uint8_t* __restrict in,
                                                   std::uint8_t* __restrict out,
                                                   std::size_t pixels) {
  // The 13th to 16th bytes pass through; the next round writes them again.
  const __m128i order = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 12, 13, 14, 15);
  std::size_t done = 0;
  // 16 bytes are read and written for 12: two pixels to spare keep both
  // inside the rows.
  for (; done + 6 <= pixels; done += 4, in += 12, out += 12) {
    const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(four, order));
  }
  SwapOneByOne(in, out, pixels - done);
}
#endif

// Whether the processor has the byte shuffle; it does not change while the
// program runs, so it is asked once.
bool HasShuffle() {
#ifdef POMURINO_HAS_SHUFFLE
  static const bool has_shuffle = __builtin_cpu_supports("ssse3");
  return has_shuffle;
#else
  return false;
#endif
}

#ifdef POMURINO_HAS_SHUFFLE
__attribute__((target("ssse3"))) void PickShuffled(const std::uint8_t* in, std::uint8_t* out,
                                                   const std::array<std::uint8_t, 16>& order) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
  const __m128i mask = _mm_loadu_si128(reinterpret_cast<const __m128i*>(order.data()));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(bytes, mask));
}
#endif

}  // namespace

void SwapRedAndBlue(const std::uint8_t* in, std::uint8_t* out, std::size_t pixels) {
#ifdef POMURINO_HAS_SHUFFLE
  if (HasShuffle()) {
    SwapShuffled(in, out, pixels);
    return;
  }
#endif
  SwapOneByOne(in, out, pixels);
}

PixelPicker::PixelPicker(std::vector<int> byte_offsets, std::size_t input_row_bytes)
    : offsets_(std::move(byte_offsets)) {
  const std::size_t pixels = offsets_.size();
  for (std::size_t first = 0; first < pixels; first += 4) {
    Group group{-1, {}};
    // The 16 bytes read must lie in the input row and the 16 written in the
    // output (the last 4 are written again by the next group).
    const bool whole = first + 4 <= pixels && first * 3 + 16 <= pixels * 3;
    if (HasShuffle() && whole) {
      const int base = offsets_[first];
      bool fits = static_cast<std::size_t>(base) + 16 <= input_row_bytes;
      for (std::size_t k = 0; k < 4 && fits; ++k) {
        const int at = offsets_[first + k] - base;
        fits = at >= 0 && at + 3 <= 16;
        for (int c = 0; c < 3 && fits; ++c) {
          group.order[k * 3 + static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(at + c);
        }
      }
      if (fits) {
        for (std::size_t i = 12; i < 16; ++i) group.order[i] = 0x80;  // zero
        group.base = base;
      }
    }
    groups_.push_back(group);
  }
}

void PixelPicker::Pick(const std::uint8_t* in, std::uint8_t* out) const {
  const std::size_t pixels = offsets_.size();
  for (std::size_t g = 0, first = 0; g < groups_.size(); ++g, first += 4) {
    const Group& group = groups_[g];
#ifdef POMURINO_HAS_SHUFFLE
    if (group.base >= 0) {
      PickShuffled(in + group.base, out + first * 3, group.order);
      continue;
    }
#endif
    for (std::size_t i = first; i < first + 4 && i < pixels; ++i) {
      std::memcpy(out + i * 3, in + offsets_[i], 3);
    }
  }
}

void PixelPicker::PickInOrder(const std::uint8_t* in, std::uint8_t* out) const {
  for (std::size_t i = 0; i < offsets_.size(); ++i, out += 3) {
    const std::uint8_t* p = in + offsets_[i];
    out[0] = p[0];
    out[1] = p[1];
    out[2] = p[2];
  }
}

}  // namespace pomurino
