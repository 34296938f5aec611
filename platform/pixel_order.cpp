#include "platform/pixel_order.h"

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

}  // namespace

void SwapRedAndBlue(const std::uint8_t* in, std::uint8_t* out, std::size_t pixels) {
#ifdef POMURINO_HAS_SHUFFLE
  // What the processor offers does not change while the program runs: asked
  // once, kept as a constant.
  static const bool has_shuffle = __builtin_cpu_supports("ssse3");
  if (has_shuffle) {
    SwapShuffled(in, out, pixels);
    return;
  }
#endif
  SwapOneByOne(in, out, pixels);
}

}  // namespace pomurino
