// The lunisolar calendar of Japan (the 天保暦 rules as almanacs apply them
// today) worked out from the Sun and the Moon in Japan Standard Time, and the
// 六曜 that follow from it.
#pragma once

#include <chrono>
#include <string_view>

namespace pomurino::days {

// The years the astronomy is good for.
inline constexpr int kFirstLunisolarYear = 1900;
inline constexpr int kLastLunisolarYear = 2100;

struct LunarDate {
  int month = 0;  // 1..12
  bool leap = false;
  int day = 0;  // 1..30
  friend bool operator==(const LunarDate&, const LunarDate&) = default;
};

// A month begins on the day (JST) of a new moon. The month holding the winter
// solstice is the 11th; when 13 months lie between two of them, the first of
// those without a principal solar term (中気) is the leap month and takes the
// number of the month before it. For 2033 this gives 閏11月, as the almanacs
// decided. `date` should lie within kFirstLunisolarYear..kLastLunisolarYear.
LunarDate LunarDateOf(std::chrono::sys_days date);

// 六曜 of a day, UTF-8: 先勝 on the 1st of the 1st month, then 友引, 先負, 仏滅,
// 大安, 赤口 in turn, each month starting again where its number says.
std::string_view RokuyoOf(std::chrono::sys_days date);

}  // namespace pomurino::days
