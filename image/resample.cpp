#include "image/resample.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <vector>

namespace pomurino {
namespace {

// The source pixels one destination row or column is made of, and how much
// each counts; the weights of one destination pixel add up to 1.
struct AxisFilter {
  struct Taps {
    int first = 0;  // the first source pixel
    int count = 0;
    std::size_t weights = 0;  // where its weights start in `weights`
  };
  std::vector<Taps> taps;  // one per destination pixel
  std::vector<float> weights;
  int widest = 0;  // the largest count
};

// The Catmull-Rom cubic: 1 at 0, 0 at the other whole numbers, nothing from 2
// on. Its small negative lobe keeps edges sharp; its reach of two pixels is
// what damps fine patterns (a box filter of one destination pixel leaves a
// beat of a sixth of the contrast in one-pixel stripes reduced 2.4 to 1, this
// filter of under a hundredth).
double CatmullRom(double x) {
  x = std::abs(x);
  if (x < 1) return (1.5 * x - 2.5) * x * x + 1;
  if (x < 2) return ((-0.5 * x + 2.5) * x - 4) * x + 2;
  return 0;
}
constexpr double kFilterReach = 2;

AxisFilter FilterFor(double start, double length, int outputs, int source_size) {
  AxisFilter filter;
  filter.taps.reserve(static_cast<std::size_t>(outputs));
  const double step = length / outputs;
  // The filter is stretched to the destination's pixels when reducing and
  // stays at the source's when enlarging.
  const double scale = std::max(step, 1.0);
  const double radius = kFilterReach * scale;
  for (int o = 0; o < outputs; ++o) {
    const double centre = start + (o + 0.5) * step;
    // Source pixel k has its centre at k + 0.5.
    const int first = std::max(0, static_cast<int>(std::ceil(centre - radius - 0.5)));
    const int last = std::min(source_size - 1, static_cast<int>(std::floor(centre + radius - 0.5)));
    AxisFilter::Taps taps{first, 0, filter.weights.size()};
    double sum = 0;
    for (int k = first; k <= last; ++k) {
      const double weight = CatmullRom((k + 0.5 - centre) / scale);
      filter.weights.push_back(static_cast<float>(weight));
      sum += weight;
      ++taps.count;
    }
    // The nearest source pixel is at most half a pixel from the centre and
    // weighs over half; the negative lobes together weigh less, so the sum is
    // positive even where the source's edge cuts the filter off.
    assert(sum > 0 && "every destination pixel has a source pixel near it");
    for (int i = 0; i < taps.count; ++i) {
      filter.weights[taps.weights + static_cast<std::size_t>(i)] /= static_cast<float>(sum);
    }
    filter.widest = std::max(filter.widest, taps.count);
    filter.taps.push_back(taps);
  }
  return filter;
}

// One source row filtered across: the destination's columns in floats.
void FilterRow(const std::uint8_t* source_row, const AxisFilter& across, float* out) {
  for (const AxisFilter::Taps& taps : across.taps) {
    float r = 0, g = 0, b = 0;
    const float* weight = across.weights.data() + taps.weights;
    const std::uint8_t* pixel = source_row + static_cast<std::size_t>(taps.first) * 3;
    for (int i = 0; i < taps.count; ++i, pixel += 3) {
      r += weight[i] * pixel[0];
      g += weight[i] * pixel[1];
      b += weight[i] * pixel[2];
    }
    out[0] = r;
    out[1] = g;
    out[2] = b;
    out += 3;
  }
}

std::uint8_t ToSample(float value) {
  return static_cast<std::uint8_t>(std::clamp(value + 0.5f, 0.0f, 255.0f));
}

}  // namespace

void ResampleSmooth(const Bitmap& source, SourceArea from, Bitmap& destination, Rect to) {
  assert(from.width > 0 && from.height > 0 && from.x >= 0 && from.y >= 0 &&
         from.x + from.width <= source.width() + 1e-9 &&
         from.y + from.height <= source.height() + 1e-9 && "the area lies inside the source");
  const Rect visible = Intersect(to, destination.bounds());
  if (visible.empty()) return;
  const AxisFilter across = FilterFor(from.x, from.width, to.width, source.width());
  const AxisFilter down = FilterFor(from.y, from.height, to.height, source.height());

  // The rows filtered across that the destination row in hand needs, kept in
  // a ring: consecutive destination rows share source rows, and the rows one
  // needs span fewer than `widest` source rows.
  const std::size_t row_floats = static_cast<std::size_t>(to.width) * 3;
  const int ring = down.widest;
  std::vector<float> filtered(row_floats * static_cast<std::size_t>(ring));
  std::vector<int> row_in_slot(static_cast<std::size_t>(ring), -1);
  std::vector<float> sum(row_floats);

  for (int y = visible.y; y < visible.bottom(); ++y) {
    const AxisFilter::Taps& taps = down.taps[static_cast<std::size_t>(y - to.y)];
    std::fill(sum.begin(), sum.end(), 0.0f);
    for (int i = 0; i < taps.count; ++i) {
      const int k = taps.first + i;
      const std::size_t slot = static_cast<std::size_t>(k % ring);
      float* row = filtered.data() + slot * row_floats;
      if (row_in_slot[slot] != k) {
        FilterRow(source.row(k), across, row);
        row_in_slot[slot] = k;
      }
      const float weight = down.weights[taps.weights + static_cast<std::size_t>(i)];
      for (std::size_t j = 0; j < row_floats; ++j) sum[j] += weight * row[j];
    }
    std::uint8_t* out = destination.row(y) + static_cast<std::size_t>(visible.x) * 3;
    const float* in = sum.data() + static_cast<std::size_t>(visible.x - to.x) * 3;
    for (int j = 0; j < visible.width * 3; ++j) out[j] = ToSample(in[j]);
  }
}

}  // namespace pomurino
