/*
 * Checks the calendar's Japanese holidays from several sides. Tables written from the law or by
 * hand give the expected kind for whole years and for single days at the edges of the rules; other
 * tests derive the answer again, from the equinox formula in doubles or from a day's neighbours,
 * over long runs of years. Classify, IsHoliday and HolidayMaskOfMonth are compared day by day, so
 * they must agree. The tests of names at the end go through HolidaysOfYears, HolidayOn and
 * Description, and tie the listed days back to Classify.
 */
#include "calendar/holidays.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace pomurino::holidays {

// Lets failures name the kind rather than print its number. Found by argument-dependent lookup,
// so it lives beside HolidayKind; static keeps it to this file.
static void PrintTo(HolidayKind kind, std::ostream* os) {
  // With no default here, a compiler's switch warning can point to this place when a kind is
  // added; a value outside the enumeration falls through to the line that prints its number.
  switch (kind) {
    case HolidayKind::kNone:
      *os << "kNone";
      return;
    case HolidayKind::kNational:
      *os << "kNational";
      return;
    case HolidayKind::kSubstitute:
      *os << "kSubstitute";
      return;
    case HolidayKind::kCitizens:
      *os << "kCitizens";
      return;
  }
  *os << "HolidayKind(" << static_cast<int>(kind) << ")";
}

namespace {

using std::chrono::day;
using std::chrono::days;
using std::chrono::month;
using std::chrono::sys_days;
using std::chrono::weekday;
using std::chrono::year;
using std::chrono::year_month_day;

constexpr HolidayKind kNone = HolidayKind::kNone;
constexpr HolidayKind kNational = HolidayKind::kNational;
constexpr HolidayKind kSubstitute = HolidayKind::kSubstitute;
constexpr HolidayKind kCitizens = HolidayKind::kCitizens;

// Nothing checks the date here, so a day that does not exist, such as 2023-02-29, can be built and
// given to Classify. Being constexpr, it also serves the constant dates of the invariants below.
constexpr year_month_day Date(int y, unsigned m, unsigned d) {
  return year{y} / month{m} / day{d};
}

// No chrono formatting in GCC 12.
std::string Text(year_month_day date) {
  // Holds the ten characters of a date such as 2019-05-06 and the closing zero. The fixed widths
  // matter to NamesOfYear, which cuts off the first five characters, the year and its dash.
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
  return text;
}

bool IsSunday(sys_days date) {
  return weekday{date} == std::chrono::Sunday;
}

// ---------------------------------------------------------------------------
// Equinox days

struct EquinoxCase {
  const char* why;
  int (*equinox)(int);
  int year;
  int day;
};

// Many cases sit where the arithmetic is easiest to get wrong: at the ends of a coefficient row,
// at negative quotients, and where the sum falls just short of a whole day. In autumn 2012,
// 23.2488 + 0.242194 x 32 - 8 is 22.999, so the 22nd is right and rounding to the nearest day
// would give the 23rd.
TEST(HolidayEquinox, FormulaGivesTheDocumentedDays) {
  const EquinoxCase cases[] = {
      {"before the formula's first year", VernalEquinoxDay, 1850, 0},
      {"before the formula's first year", AutumnalEquinoxDay, 1850, 0},
      {"after the formula's last year", VernalEquinoxDay, 2151, 0},
      {"after the formula's last year", AutumnalEquinoxDay, 2151, 0},
      {"far outside the formula's years", VernalEquinoxDay, 1, 0},
      {"far outside the formula's years", AutumnalEquinoxDay, 9999, 0},
      {"first year of the 1851-1899 row", VernalEquinoxDay, 1851, 21},
      {"first year of the 1851-1899 row", AutumnalEquinoxDay, 1851, 24},
      {"the formula's own day where the equinox fell at 23:55 on the 20th", VernalEquinoxDay, 1861,
       21},
      {"first year of the 1900-1979 row", VernalEquinoxDay, 1900, 21},
      {"equinox within a minute of midnight: the formula's day stands", AutumnalEquinoxDay, 1917,
       24},
      {"close call, 0.007 day short of the 24th", AutumnalEquinoxDay, 1950, 23},
      {"quotient truncated toward zero; floored it gives 21", VernalEquinoxDay, 1960, 20},
      {"quotient truncated toward zero; floored it gives 22", VernalEquinoxDay, 1970, 21},
      {"quotient truncated toward zero; floored it gives 24", AutumnalEquinoxDay, 1970, 23},
      {"last year of the 1900-1979 row", AutumnalEquinoxDay, 1979, 24},
      {"first year of the 1980-2099 row, where the quotient is 0", VernalEquinoxDay, 1980, 20},
      {"close call, 0.008 day short of the 21st", VernalEquinoxDay, 1993, 20},
      {"a leap year in the 1980-2099 row", VernalEquinoxDay, 2004, 20},
      {"a leap year in the 1980-2099 row", AutumnalEquinoxDay, 2004, 23},
      {"close call, 0.001 day short of the 23rd", AutumnalEquinoxDay, 2012, 22},
      {"spring on the 20th and autumn on the 22nd", VernalEquinoxDay, 2024, 20},
      {"spring on the 20th and autumn on the 22nd", AutumnalEquinoxDay, 2024, 22},
      {"close call, 0.009 day short of the 23rd", AutumnalEquinoxDay, 2045, 22},
      {"equinox within a minute of midnight: the formula's day stands", AutumnalEquinoxDay, 2074,
       23},
      {"last year of the 1980-2099 row", VernalEquinoxDay, 2099, 20},
      {"first year of the 2100-2150 row, a day on since 2100 has no February 29", VernalEquinoxDay,
       2100, 20},
      {"first year of the 2100-2150 row, a day on since 2100 has no February 29",
       AutumnalEquinoxDay, 2100, 23},
      {"the formula's own day, one later than the real equinox", AutumnalEquinoxDay, 2107, 24},
      {"the formula's last year", VernalEquinoxDay, 2150, 21},
      {"the formula's last year", AutumnalEquinoxDay, 2150, 23},
  };
  for (const EquinoxCase& c : cases) {
    EXPECT_EQ(c.equinox(c.year), c.day) << c.year << ": " << c.why;
  }
}

// The approximation as it is usually published, in doubles: a second derivation of the integer
// arithmetic the implementation uses.
TEST(HolidayEquinox, AgreesWithTheFloatingPointFormEveryYear) {
  // `spring_a` and `autumn_a` are the constants that hold for the row's years, and `b` is the year
  // from which leap days are counted. The four rows join without a gap from 1851 to 2150.
  struct Row {
    int first_year, last_year;
    double spring_a, autumn_a;
    int b;
  };
  const Row rows[] = {
      {1851, 1899, 19.8277, 22.2588, 1983},
      {1900, 1979, 20.8357, 23.2588, 1983},
      {1980, 2099, 20.8431, 23.2488, 1980},
      {2100, 2150, 21.8510, 24.2488, 1980},
  };
  for (const Row& row : rows) {
    for (int y = row.first_year; y <= row.last_year; ++y) {
      // Years before 1980 give a negative drift: its base stays 1980 even in the rows where the
      // leap days are counted from 1983.
      const double drift = 0.242194 * (y - 1980);
      // The quotient is an integer division that cuts toward zero, and flooring it would move
      // days. For 1960 it is -23 / 4 = -5, so 20.8357 - 4.8439 + 5 = 20.99 gives the 20th; with -6
      // it would be the 21st.
      EXPECT_EQ(VernalEquinoxDay(y), static_cast<int>(row.spring_a + drift - (y - row.b) / 4)) << y;
      EXPECT_EQ(AutumnalEquinoxDay(y), static_cast<int>(row.autumn_a + drift - (y - row.b) / 4))
          << y;
    }
  }
}

TEST(HolidayEquinox, EveryEquinoxOfTheLawIsANationalHoliday) {
  for (int y = 1948; y <= 2150; ++y) {
    const year_month_day autumn = Date(y, 9, static_cast<unsigned>(AutumnalEquinoxDay(y)));
    EXPECT_EQ(Classify(autumn), kNational) << Text(autumn);
    if (y == 1948) continue;  // the Act came into force in July
    const year_month_day spring = Date(y, 3, static_cast<unsigned>(VernalEquinoxDay(y)));
    EXPECT_EQ(Classify(spring), kNational) << Text(spring);
    // March holds nothing else but a substitute for a Sunday equinox.
    const int next = VernalEquinoxDay(y) + 1;
    // Bit d of the mask stands for day d, so clearing the equinox's bit leaves the rest of March.
    // In 2027 the equinox is Sunday the 21st: bits 21 and 22 are set, and bit 22 is left for the
    // substitute.
    const std::uint32_t others =
        HolidayMaskOfMonth(year{y} / 3) & ~(std::uint32_t{1} << VernalEquinoxDay(y));
    EXPECT_TRUE(others == 0 || (others == std::uint32_t{1} << next &&
                                Classify(Date(y, 3, static_cast<unsigned>(next))) == kSubstitute))
        << y;
  }
}

// ---------------------------------------------------------------------------
// Whole years

// A year's holidays written as the holiday tables write them: "m/d" for a national holiday, with a
// suffix "s" for a substitute and "c" for a citizens' holiday. Every day not listed is checked
// to be no holiday; not_holidays names the days a reader might expect and which the law leaves
// ordinary.
struct YearList {
  int year;
  const char* why;
  const char* holidays;
  const char* not_holidays;
};

// Keyed by month * 100 + day.
std::map<unsigned, HolidayKind> ParseDays(const char* text, bool holidays) {
  std::map<unsigned, HolidayKind> days;
  std::istringstream in(text);
  std::string token;
  while (in >> token) {
    unsigned m = 0;
    unsigned d = 0;
    char suffix = '\0';
    // sscanf returns the number of fields it filled: "5/6" gives 2, and "5/6s" gives 3 with the
    // suffix 's', which is stored under 506 as a substitute.
    const int fields = std::sscanf(token.c_str(), "%u/%u%c", &m, &d, &suffix);
    HolidayKind kind = holidays ? kNational : kNone;
    if (fields == 3 && holidays && suffix == 's') {
      kind = kSubstitute;
    } else if (fields == 3 && holidays && suffix == 'c') {
      kind = kCitizens;
    } else {
      // Reached by plain days, which have two fields and pass, and also by an unknown suffix or a
      // suffix in the list of ordinary days, which make three fields and fail as a mistake in the
      // table.
      EXPECT_EQ(fields, 2) << "malformed day \"" << token << "\" in the table";
    }
    days[m * 100 + d] = kind;
  }
  return days;
}

// Compares every day of the year, through both Classify and HolidayMaskOfMonth.
void ExpectYear(const YearList& list) {
  SCOPED_TRACE(std::to_string(list.year) + ": " + list.why);
  const std::map<unsigned, HolidayKind> listed = ParseDays(list.holidays, true);
  for (const auto& [key, kind] : ParseDays(list.not_holidays, false)) {
    // A day in both lists is a mistake in the table, and ASSERT leaves the function before such a
    // year is compared with the calendar.
    ASSERT_EQ(listed.count(key), 0u) << key << " is listed both ways";
  }
  for (unsigned m = 1; m <= 12; ++m) {
    std::uint32_t expected_mask = 0;
    const unsigned length =
        static_cast<unsigned>((year{list.year} / month{m} / std::chrono::last).day());
    for (unsigned d = 1; d <= length; ++d) {
      // A day missing from the list is expected to be ordinary, so a holiday too many fails just
      // as a holiday too few does.
      const auto it = listed.find(m * 100 + d);
      const HolidayKind expected = it == listed.end() ? kNone : it->second;
      EXPECT_EQ(Classify(Date(list.year, m, d)), expected) << Text(Date(list.year, m, d));
      // Collects the listed days as bits 1 to 31, so the mask is held against the table itself and
      // not against what Classify said.
      if (expected != kNone) expected_mask |= std::uint32_t{1} << d;
    }
    EXPECT_EQ(HolidayMaskOfMonth(year{list.year} / month{m}), expected_mask) << "month " << m;
  }
}

// In 2019 the one-off 5/1 stands between 4/29 and 5/3, so 4/30 and 5/2 each have a national
// holiday on both sides and become citizens' days. 5/5 is a Sunday, which gives the substitute on
// 5/6.
TEST(HolidayYears, SpecialYearsAsTheLawListsThem) {
  const YearList years[] = {
      {2019, "abdication and accession: two one-off days with citizens' days either side of 5/1",
       "1/1 1/14 2/11 3/21 4/29 4/30c 5/1 5/2c 5/3 5/4 5/5 5/6s 7/15 8/11 8/12s 9/16 9/23 10/14 "
       "10/22 11/3 11/4s 11/23",
       "2/23 12/23"},
      {2020, "Olympic year: Marine, Sports and Mountain Day on 7/23, 7/24 and 8/10",
       "1/1 1/13 2/11 2/23 2/24s 3/20 4/29 5/3 5/4 5/5 5/6s 7/23 7/24 8/10 9/21 9/22 11/3 11/23",
       "7/20 8/11 10/12"},
      {2021, "Olympics a year late: the three days on 7/22, 7/23 and 8/8",
       "1/1 1/11 2/11 2/23 3/20 4/29 5/3 5/4 5/5 7/22 7/23 8/8 8/9s 9/20 9/23 11/3 11/23",
       "7/19 8/11 10/11"},
  };
  for (const YearList& y : years) ExpectYear(y);
}

// Worked out by hand from the rules and a calendar of weekdays.
TEST(HolidayYears, YearsWorkedOutByHand) {
  // In 2026, 5/3 is a Sunday and 5/4 and 5/5 are holidays already, so the substitute falls on 5/6;
  // 9/21 is the third Monday and 9/23 the equinox, which makes 9/22 a citizens' day. A year added
  // here needs its full list, since ExpectYear takes a day left out to be ordinary.
  const YearList years[] = {
      {1948, "the Act in force from July 20: only the autumn days", "9/23 11/3 11/23",
       "1/1 5/3 5/5"},
      {1949, "first whole year: the nine days of 1948 Law 178",
       "1/1 1/15 3/21 4/29 5/3 5/5 9/23 11/3 11/23", ""},
      {1959, "a one-off wedding day; Sunday 5/3 before there were substitutes",
       "1/1 1/15 3/21 4/10 4/29 5/3 5/5 9/24 11/3 11/23", "5/4"},
      {1966, "Respect for the Aged and Health and Sports Day begin; no Foundation Day yet",
       "1/1 1/15 3/21 4/29 5/3 5/5 9/15 9/23 10/10 11/3 11/23", "2/11"},
      {1967, "first National Foundation Day; three Sunday holidays and no substitutes",
       "1/1 1/15 2/11 3/21 4/29 5/3 5/5 9/15 9/24 10/10 11/3 11/23", "1/2 1/16 9/25"},
      {1973, "1973 Law 10 from April 12: Sunday 2/11 gives nothing, Sunday 4/29 and 9/23 do",
       "1/1 1/15 2/11 3/21 4/29 4/30s 5/3 5/5 9/15 9/23 9/24s 10/10 11/3 11/23", "2/12 12/24"},
      {1990, "enthronement 11/12, a citizens' 5/4 and four Sunday holidays",
       "1/1 1/15 2/11 2/12s 3/21 4/29 4/30s 5/3 5/4c 5/5 9/15 9/23 9/24s 10/10 11/3 11/12 11/23 "
       "12/23 12/24s",
       ""},
      {2004, "both Happy Monday laws in force; Sunday 10/10 no longer a holiday",
       "1/1 1/12 2/11 3/20 4/29 5/3 5/4c 5/5 7/19 9/20 9/23 10/11 11/3 11/23 12/23",
       "1/15 7/20 9/15 9/21 10/10"},
      {2007, "2005 Law 43: Showa Day, Greenery Day on 5/4, four Sunday holidays",
       "1/1 1/8 2/11 2/12s 3/21 4/29 4/30s 5/3 5/4 5/5 7/16 9/17 9/23 9/24s 10/8 11/3 11/23 12/23 "
       "12/24s",
       ""},
      {2026, "Reiwa Emperor's Birthday, substitute on 5/6, citizens' 9/22",
       "1/1 1/12 2/11 2/23 3/20 4/29 5/3 5/4 5/5 5/6s 7/20 8/11 9/21 9/22c 9/23 10/12 11/3 11/23",
       "12/23"},
      {2027, "Sunday vernal equinox; 2/23 and 8/11 but no 12/23",
       "1/1 1/11 2/11 2/23 3/21 3/22s 4/29 5/3 5/4 5/5 7/19 8/11 9/20 9/23 10/11 11/3 11/23",
       "9/21 12/23"},
  };
  for (const YearList& y : years) ExpectYear(y);
}

// ---------------------------------------------------------------------------
// Single days

struct DayCase {
  const char* why;
  year_month_day date;
  HolidayKind kind;
};

void ExpectDays(const std::vector<DayCase>& cases) {
  for (const DayCase& c : cases) {
    // EXPECT lets the rest of the table run after a failure. IsHoliday has to be true for just the
    // kinds other than kNone, so the second check catches the two functions drifting apart.
    EXPECT_EQ(Classify(c.date), c.kind) << Text(c.date) << ": " << c.why;
    EXPECT_EQ(IsHoliday(c.date), c.kind != kNone) << Text(c.date) << ": " << c.why;
  }
}

// Where a day moves, both sides of the change are tried: 7/20 is Marine Day up to 2002, and in
// 2003 the third Monday, 7/21, takes its place. The dates that do not exist matter because a
// conversion to sys_days would turn 2023-02-29 into March 1; they must count as no holiday.
TEST(HolidayLaw, EachRuleStartsAndEndsInItsYear) {
  ExpectDays({
      {"before the Act", Date(1948, 1, 1), kNone},
      {"before the Act", Date(1948, 5, 3), kNone},
      {"first holiday under the Act", Date(1948, 9, 23), kNational},
      {"first New Year's Day", Date(1949, 1, 1), kNational},
      {"1966 Law 86 left 2/11 to a cabinet order made in December", Date(1966, 2, 11), kNone},
      {"first National Foundation Day", Date(1967, 2, 11), kNational},
      {"before 1966 Law 86", Date(1965, 9, 15), kNone},
      {"first Respect for the Aged Day", Date(1966, 9, 15), kNational},
      {"before 1966 Law 86", Date(1965, 10, 10), kNone},
      {"first Health and Sports Day", Date(1966, 10, 10), kNational},
      {"last Showa Emperor's Birthday", Date(1988, 4, 29), kNational},
      {"no Heisei Emperor's Birthday yet", Date(1988, 12, 23), kNone},
      {"4/29 becomes Greenery Day", Date(1989, 4, 29), kNational},
      {"first Heisei Emperor's Birthday", Date(1989, 12, 23), kNational},
      {"last Heisei Emperor's Birthday, on a Sunday", Date(2018, 12, 23), kNational},
      {"2019 has no Emperor's Birthday", Date(2019, 12, 23), kNone},
      {"2019 has no Emperor's Birthday", Date(2019, 2, 23), kNone},
      {"first Reiwa Emperor's Birthday", Date(2020, 2, 23), kNational},
      {"before 1995 Law 22", Date(1995, 7, 20), kNone},
      {"first Marine Day", Date(1996, 7, 20), kNational},
      {"last Marine Day on 7/20, a Saturday", Date(2002, 7, 20), kNational},
      {"Marine Day on the 3rd Monday", Date(2003, 7, 21), kNational},
      {"last Coming of Age Day on 1/15", Date(1999, 1, 15), kNational},
      {"Coming of Age Day left 1/15", Date(2000, 1, 15), kNone},
      {"Coming of Age Day on the 2nd Monday", Date(2000, 1, 10), kNational},
      {"last Health and Sports Day on 10/10, a Sunday", Date(1999, 10, 10), kNational},
      {"Health and Sports Day left 10/10", Date(2000, 10, 10), kNone},
      {"Health and Sports Day on the 2nd Monday", Date(2000, 10, 9), kNational},
      {"last Respect for the Aged Day on 9/15, a Sunday", Date(2002, 9, 15), kNational},
      {"Respect for the Aged Day on the 3rd Monday, here the 15th", Date(2003, 9, 15), kNational},
      {"last Greenery Day on 4/29", Date(2006, 4, 29), kNational},
      {"first Showa Day, a Sunday", Date(2007, 4, 29), kNational},
      {"no Mountain Day yet", Date(2015, 8, 11), kNone},
      {"first Mountain Day", Date(2016, 8, 11), kNational},
      {"first Sports Day in October", Date(2022, 10, 10), kNational},
      {"Marine Day back on the 3rd Monday after the Olympic years", Date(2022, 7, 18), kNational},
      {"Mountain Day back on 8/11 after the Olympic years", Date(2022, 8, 11), kNational},
      {"no equinox holiday beyond the formula's years", Date(2151, 3, 20), kNone},
      {"no equinox holiday beyond the formula's years", Date(2151, 3, 21), kNone},
      {"no equinox holiday beyond the formula's years", Date(2151, 9, 23), kNone},
      {"the law assumed to stay as it is", Date(9999, 1, 1), kNational},
      {"the law assumed to stay as it is: 3rd Monday of September", Date(9999, 9, 20), kNational},
      {"a date that does not exist", Date(2023, 2, 29), kNone},
      {"a date that does not exist", Date(2024, 2, 30), kNone},
  });
}

TEST(HolidayLaw, OneOffDaysHappenOnce) {
  const year_month_day one_off_days[] = {
      Date(1959, 4, 10), Date(1989, 2, 24), Date(1990, 11, 12),
      Date(1993, 6, 9),  Date(2019, 5, 1),  Date(2019, 10, 22),
  };
  for (const year_month_day date : one_off_days) {
    EXPECT_EQ(Classify(date), kNational) << Text(date);
    for (const int offset : {-1, 1}) {
      // The same month and day a year earlier and a year later must be ordinary, so a date fits
      // this list only if no other rule makes it a holiday in those two years. For 2019-05-01 they
      // are 2018-05-01 and 2020-05-01.
      const year_month_day other =
          (date.year() + std::chrono::years{offset}) / date.month() / date.day();
      EXPECT_EQ(Classify(other), kNone) << Text(other) << " repeats " << Text(date);
    }
  }
}

// Until 2006 a substitute could only be the day right after the Sunday; from 2007 it is the first
// day after it that is no national holiday. Sunday 1987-05-03 therefore gives 5/4, while Sunday
// 2009-05-03 passes 5/4 and 5/5 and gives 5/6.
TEST(HolidaySubstitute, FollowsASundayHolidayByPeriod) {
  ExpectDays({
      {"Sunday 2/11 before 1973 Law 10", Date(1973, 2, 12), kNone},
      {"first substitute: Sunday 4/29 after 1973 Law 10", Date(1973, 4, 30), kSubstitute},
      {"Sunday 5/3: the next day is a substitute, not a citizens' holiday", Date(1987, 5, 4),
       kSubstitute},
      {"Sunday equinox", Date(2007, 9, 24), kSubstitute},
      {"Sunday 5/4 from 2007: Children's Day is passed over", Date(2008, 5, 6), kSubstitute},
      {"Sunday 5/3 from 2007: 5/4 and 5/5 are passed over", Date(2009, 5, 6), kSubstitute},
      {"Sunday 5/3 from 2007: 5/4 and 5/5 are passed over", Date(2015, 5, 6), kSubstitute},
      {"Sunday Emperor's Birthday in its last Heisei year", Date(2018, 12, 24), kSubstitute},
      {"Sunday 5/5 next to the accession holidays", Date(2019, 5, 6), kSubstitute},
      {"a substitute gives none of its own", Date(2019, 5, 7), kNone},
      {"Sunday Mountain Day", Date(2019, 8, 12), kSubstitute},
      {"Sunday Culture Day", Date(2019, 11, 4), kSubstitute},
      {"Sunday Reiwa Emperor's Birthday", Date(2020, 2, 24), kSubstitute},
      {"Sunday 5/3 in 2020", Date(2020, 5, 6), kSubstitute},
      {"Olympic Mountain Day on Sunday 8/8", Date(2021, 8, 9), kSubstitute},
      {"a Saturday holiday gives none", Date(2022, 1, 3), kNone},
      {"Sunday autumnal equinox on 9/22", Date(2024, 9, 23), kSubstitute},
      {"Sunday 5/4: passes over Monday 5/5", Date(2025, 5, 6), kSubstitute},
      {"Sunday 5/3 in 2026", Date(2026, 5, 6), kSubstitute},
  });
}

struct MayFourth {
  int first_year;
  int last_year;
  HolidayKind kind;
  const char* why;
};

TEST(HolidayCitizens, MayFourthByYear) {
  // From 1986 to 2006 the weekday of 5/4 decides: ordinary on a Sunday, a substitute on a Monday,
  // when 5/3 was a Sunday holiday, and a citizens' day otherwise. The rows leave no year out
  // between 1985 and 2030.
  const MayFourth rows[] = {
      {1985, 1985, kNone, "a Saturday between two holidays, months before 1985 Law 103"},
      {1986, 1986, kNone, "a Sunday, which the rule left alone until 2006"},
      {1987, 1987, kSubstitute, "already the substitute for Sunday 5/3"},
      {1988, 1991, kCitizens, "between Constitution Day and Children's Day"},
      {1992, 1992, kSubstitute, "already the substitute for Sunday 5/3"},
      {1993, 1996, kCitizens, "between Constitution Day and Children's Day"},
      {1997, 1997, kNone, "a Sunday, which the rule left alone until 2006"},
      {1998, 1998, kSubstitute, "already the substitute for Sunday 5/3"},
      {1999, 2002, kCitizens, "between Constitution Day and Children's Day"},
      {2003, 2003, kNone, "a Sunday, which the rule left alone until 2006"},
      {2004, 2006, kCitizens, "between Constitution Day and Children's Day"},
      {2007, 2030, kNational, "Greenery Day from 2005 Law 43"},
  };
  for (const MayFourth& row : rows) {
    for (int y = row.first_year; y <= row.last_year; ++y) {
      EXPECT_EQ(Classify(Date(y, 5, 4)), row.kind) << y << ": " << row.why;
    }
  }
}

// The full list the law has produced and, with the rules as they stand, will produce to 2050.
TEST(HolidayCitizens, EveryOneTo2050) {
  // Has to be complete and in date order, because the search below collects the days from first to
  // last and the two lists are compared as they stand.
  std::vector<std::string> expected;
  for (int y :
       {1988, 1989, 1990, 1991, 1993, 1994, 1995, 1996, 1999, 2000, 2001, 2002, 2004, 2005, 2006}) {
    expected.push_back(Text(Date(y, 5, 4)));
  }
  // In September the two holidays have to be two days apart. In 2032 the third Monday is the 20th
  // and the equinox the 22nd, which leaves the 21st between them; the two days in 2019 come from
  // the one-off 5/1.
  for (const char* date : {"2009-09-22", "2015-09-22", "2019-04-30", "2019-05-02", "2026-09-22",
                           "2032-09-21", "2037-09-22", "2043-09-22", "2049-09-21"}) {
    expected.push_back(date);
  }
  std::vector<std::string> found;
  for (sys_days d = sys_days{Date(1948, 1, 1)}; d <= sys_days{Date(2050, 12, 31)}; d += days{1}) {
    if (Classify(d) == kCitizens) found.push_back(Text(d));
  }
  EXPECT_EQ(found, expected);
}

// ---------------------------------------------------------------------------
// Invariants over every day the equinox formula covers

TEST(HolidayInvariants, NothingBeforeTheAct) {
  // The years before 1948 are checked by whole months, where a mask of 0 says that no day is set.
  // 1948 has holidays in its later months, so its days up to July 19 are checked one at a time.
  for (int y = 1; y <= 1947; ++y) {
    for (unsigned m = 1; m <= 12; ++m) {
      ASSERT_EQ(HolidayMaskOfMonth(year{y} / month{m}), 0u) << y << "/" << m;
    }
  }
  for (sys_days d = sys_days{Date(1948, 1, 1)}; d < sys_days{Date(1948, 7, 20)}; d += days{1}) {
    ASSERT_EQ(Classify(d), kNone) << Text(d);
  }
}

TEST(HolidayInvariants, MaskMatchesClassifyEveryMonth) {
  // The mask is rebuilt from IsHoliday and not from a table, so this shows that the two agree in
  // all 203 years, not that either follows the law; the year lists above are there for that.
  for (int y = 1948; y <= 2150; ++y) {
    for (unsigned m = 1; m <= 12; ++m) {
      const std::chrono::year_month ym = year{y} / month{m};
      const unsigned length = static_cast<unsigned>((ym / std::chrono::last).day());
      std::uint32_t expected = 0;
      for (unsigned d = 1; d <= length; ++d) {
        if (IsHoliday(ym / day{d})) expected |= std::uint32_t{1} << d;
      }
      ASSERT_EQ(HolidayMaskOfMonth(ym), expected) << y << "/" << m;
    }
  }
  EXPECT_EQ(HolidayMaskOfMonth(year{2024} / month{13}), 0u) << "a month that does not exist";
}

// Every day's kind from 1947-12-31 to 2151-01-01, so that each day of 1948 to 2150 has both
// neighbours at hand.
class KindsOf1948To2150 {
 public:
  KindsOf1948To2150() {
    for (sys_days d = kFirst - days{1}; d <= kLast + days{1}; d += days{1}) {
      kinds_.push_back(Classify(d));
    }
  }
  // Element 0 is 1947-12-31, so 1948-01-01 is 0 + 1 = 1. `at` throws for a day outside the stored
  // span instead of reading past it.
  HolidayKind operator()(sys_days d) const { return kinds_.at((d - kFirst).count() + 1); }

  static constexpr sys_days kFirst = sys_days{Date(1948, 1, 1)};
  static constexpr sys_days kLast = sys_days{Date(2150, 12, 31)};

 private:
  std::vector<HolidayKind> kinds_;
};

TEST(HolidayInvariants, SubstituteAndCitizensDaysHaveTheirCause) {
  // The limits are held against different days: this one against the Sunday that causes a
  // substitute, the next against the citizens' day itself. A Sunday holiday before 1973-04-12,
  // such as 2/11 of that year, leads to nothing.
  constexpr sys_days kSubstitutesFrom = sys_days{Date(1973, 4, 12)};
  constexpr sys_days kCitizensFrom = sys_days{Date(1985, 12, 27)};
  constexpr sys_days kRevised = sys_days{Date(2007, 1, 1)};
  const KindsOf1948To2150 kind_of;
  for (sys_days d = kind_of.kFirst; d <= kind_of.kLast; d += days{1}) {
    const HolidayKind kind = kind_of(d);
    if (kind == kSubstitute) {
      // Walk back over the national holidays that lead up to it; one must be a Sunday, and
      // before 2007 it must be the day right before.
      sys_days sunday = d - days{1};
      while (kind_of(sunday) == kNational && !IsSunday(sunday)) sunday -= days{1};
      // The walk also ends at a day that is no national holiday, so both the kind and the weekday
      // have to be checked. From 2009-05-06 it passes 5/5 and 5/4 and ends at Sunday 5/3.
      ASSERT_EQ(kind_of(sunday), kNational) << Text(d) << " follows no Sunday holiday";
      ASSERT_TRUE(IsSunday(sunday)) << Text(d);
      ASSERT_GE(sunday, kSubstitutesFrom) << Text(d);
      ASSERT_TRUE(sunday >= kRevised || sunday == d - days{1}) << Text(d);
    } else if (kind == kNational && IsSunday(d) && d >= kSubstitutesFrom) {
      // ... and the other way: every Sunday holiday since 1973 Law 10 leads to a substitute.
      sys_days next = d + days{1};
      while (kind_of(next) == kNational) next += days{1};
      // The loop ends at the first day that is not national: from Sunday 2008-05-04 it passes 5/5
      // and reaches 5/6. An ordinary or a citizens' day there would mean that the holiday got no
      // substitute.
      ASSERT_EQ(kind_of(next), kSubstitute) << "after Sunday " << Text(d);
    }
    // Just national neighbours count; a substitute or citizens' day beside it makes no pair. In
    // 2019, 5/2 qualifies through 5/1 and 5/3.
    const bool between_national =
        kind_of(d - days{1}) == kNational && kind_of(d + days{1}) == kNational;
    if (kind == kCitizens) {
      ASSERT_TRUE(between_national) << Text(d);
      ASSERT_GE(d, kCitizensFrom) << Text(d);
      ASSERT_TRUE(d >= kRevised || !IsSunday(d)) << Text(d);
    } else if (kind == kNone && between_national) {
      // Only before 1985 Law 103, or on a Sunday before 2007, may such a day stay ordinary.
      ASSERT_TRUE(d < kCitizensFrom || (d < kRevised && IsSunday(d))) << Text(d);
    }
  }
}

TEST(HolidayInvariants, EveryYearHasASaneNumberOfHolidays) {
  const KindsOf1948To2150 kind_of;
  // 1948 is left out: it has three holidays, all of them in autumn, and would fall below the lower
  // bound.
  for (int y = 1949; y <= 2150; ++y) {
    int national = 0;
    int all = 0;
    for (sys_days d = sys_days{Date(y, 1, 1)}; d <= sys_days{Date(y, 12, 31)}; d += days{1}) {
      national += kind_of(d) == kNational;
      all += kind_of(d) != kNone;
    }
    // 9 under the 1948 Act; 16 since Mountain Day, 17 with the 2019 one-off days; a handful of
    // substitute and citizens' days on top.
    EXPECT_GE(national, 9) << y;
    EXPECT_LE(national, 17) << y;
    // 2019 meets both upper limits exactly: 17 national days, and on top of them 4/30, 5/2, 5/6,
    // 8/12 and 11/4, which makes 22.
    EXPECT_LE(all, national + 5) << y;
  }
}

// ---------------------------------------------------------------------------
// Names

// "MM-DD description" for every holiday of a year, as the law's table lists it.
std::vector<std::string> NamesOfYear(int y) {
  std::vector<std::string> lines;
  // Cutting five characters turns "2019-05-06" into "05-06", and Description adds the name with
  // its causes in brackets. The order stays the one HolidaysOfYears returns.
  for (const NamedHoliday& h : HolidaysOfYears(y, y))
    lines.push_back(Text(h.date).substr(5) + " " + Description(h));
  return lines;
}

TEST(HolidayNames, YearsAsTheLawNamesThem) {
  // The lists are compared whole, so a missing, extra, misnamed or misplaced day fails. A
  // substitute names the holiday it stands in for: in 2020 the one on 5/6 names Constitution Day,
  // the Sunday 5/3, and not 5/5 just before it.
  const std::map<int, std::vector<std::string>> years = {
      // The funeral of Emperor Showa; Greenery Day takes 4/29, the Emperor's
      // Birthday moves to 12/23; two Sunday holidays in January.
      {1989,
       {"01-01 元日", "01-02 振替休日（元日）", "01-15 成人の日", "01-16 振替休日（成人の日）",
        "02-11 建国記念の日", "02-24 昭和天皇の大喪の礼", "03-21 春分の日", "04-29 みどりの日",
        "05-03 憲法記念日", "05-04 国民の休日（憲法記念日・こどもの日）", "05-05 こどもの日",
        "09-15 敬老の日", "09-23 秋分の日", "10-10 体育の日", "11-03 文化の日",
        "11-23 勤労感謝の日", "12-23 天皇誕生日"}},
      // Showa Day on a Sunday; Greenery Day now on 5/4.
      {2007,
       {"01-01 元日", "01-08 成人の日", "02-11 建国記念の日", "02-12 振替休日（建国記念の日）",
        "03-21 春分の日", "04-29 昭和の日", "04-30 振替休日（昭和の日）", "05-03 憲法記念日",
        "05-04 みどりの日", "05-05 こどもの日", "07-16 海の日", "09-17 敬老の日", "09-23 秋分の日",
        "09-24 振替休日（秋分の日）", "10-08 体育の日", "11-03 文化の日", "11-23 勤労感謝の日",
        "12-23 天皇誕生日", "12-24 振替休日（天皇誕生日）"}},
      // The accession and the enthronement; no Emperor's Birthday.
      {2019,
       {"01-01 元日",
        "01-14 成人の日",
        "02-11 建国記念の日",
        "03-21 春分の日",
        "04-29 昭和の日",
        "04-30 国民の休日（昭和の日・天皇の即位の日）",
        "05-01 天皇の即位の日",
        "05-02 国民の休日（天皇の即位の日・憲法記念日）",
        "05-03 憲法記念日",
        "05-04 みどりの日",
        "05-05 こどもの日",
        "05-06 振替休日（こどもの日）",
        "07-15 海の日",
        "08-11 山の日",
        "08-12 振替休日（山の日）",
        "09-16 敬老の日",
        "09-23 秋分の日",
        "10-14 体育の日",
        "10-22 即位礼正殿の儀の行われる日",
        "11-03 文化の日",
        "11-04 振替休日（文化の日）",
        "11-23 勤労感謝の日"}},
      // Sports Day by its new name, in July for the Olympics; the substitute
      // for Sunday 5/3 comes after 5/4 and 5/5.
      {2020,
       {"01-01 元日", "01-13 成人の日", "02-11 建国記念の日", "02-23 天皇誕生日",
        "02-24 振替休日（天皇誕生日）", "03-20 春分の日", "04-29 昭和の日", "05-03 憲法記念日",
        "05-04 みどりの日", "05-05 こどもの日", "05-06 振替休日（憲法記念日）", "07-23 海の日",
        "07-24 スポーツの日", "08-10 山の日", "09-21 敬老の日", "09-22 秋分の日", "11-03 文化の日",
        "11-23 勤労感謝の日"}},
  };
  for (const auto& [y, expected] : years) EXPECT_EQ(NamesOfYear(y), expected) << y;
}

TEST(HolidayNames, OneOffDaysByTheirSpecialLaws) {
  const std::pair<year_month_day, const char*> cases[] = {
      {Date(1959, 4, 10), "皇太子明仁親王の結婚の儀"},
      {Date(1990, 11, 12), "即位礼正殿の儀の行われる日"},
      {Date(1993, 6, 9), "皇太子徳仁親王の結婚の儀"},
      {Date(2006, 4, 29), "みどりの日"},
      {Date(2008, 5, 6), "振替休日（みどりの日）"},
      {Date(2026, 9, 22), "国民の休日（敬老の日・秋分の日）"},
      {Date(2021, 8, 9), "振替休日（山の日）"},
  };
  for (const auto& [date, name] : cases) {
    const std::optional<NamedHoliday> holiday = HolidayOn(date);
    ASSERT_TRUE(holiday) << Text(date);
    EXPECT_EQ(Description(*holiday), name) << Text(date);
  }
  EXPECT_FALSE(HolidayOn(Date(2019, 12, 23))) << "no Emperor's Birthday in 2019";
}

TEST(HolidayNames, EveryHolidayTo2050HasItsNameAndCause) {
  const std::vector<NamedHoliday> all = HolidaysOfYears(1949, 2050);
  for (std::size_t i = 0; i < all.size(); ++i) {
    const NamedHoliday& h = all[i];
    SCOPED_TRACE(Text(h.date));
    EXPECT_EQ(Classify(h.date), h.kind);
    EXPECT_FALSE(h.name.empty());
    // The first entry has nothing before it. The strict comparison also rules out a day listed
    // twice.
    if (i > 0) {
      EXPECT_LT(sys_days{all[i - 1].date}, sys_days{h.date}) << "in date order";
    }
    // `follows_from` holds the causes: none for a national holiday, the first place for a
    // substitute's Sunday holiday, both places for the two neighbours of a citizens' day.
    switch (h.kind) {
      case HolidayKind::kNational:
        EXPECT_TRUE(h.follows_from[0].empty());
        break;
      case HolidayKind::kSubstitute:
        EXPECT_EQ(h.name, "振替休日");
        EXPECT_FALSE(h.follows_from[0].empty());
        EXPECT_TRUE(h.follows_from[1].empty());
        break;
      case HolidayKind::kCitizens:
        EXPECT_EQ(h.name, "国民の休日");
        EXPECT_FALSE(h.follows_from[0].empty());
        EXPECT_FALSE(h.follows_from[1].empty());
        break;
      case HolidayKind::kNone:
        ADD_FAILURE() << "listed but no holiday";
    }
  }
  // Every day of the years is listed exactly when it is a holiday.
  std::size_t holidays = 0;
  for (sys_days d{Date(1949, 1, 1)}; d <= sys_days{Date(2050, 12, 31)}; d += days{1})
    holidays += IsHoliday(year_month_day{d});
  // The entries are distinct, by their strict order, and the checks above have found each to be a
  // holiday, so an equal count leaves no room for a missing day.
  EXPECT_EQ(all.size(), holidays);
}

}  // namespace
}  // namespace pomurino::holidays
