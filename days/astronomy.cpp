/*
 * Computes the moments of new moons and of the Sun reaching a given longitude, and turns such
 * moments into Japanese calendar days and back. Moments are Julian Ephemeris Days on uniform
 * Terrestrial Time; DeltaTSeconds links them to the UT that civil days follow, and is applied in
 * JstDayOf and JdeOfJstMidnight. SunAtLongitude iterates on SunApparentLongitude. New moons come
 * in two ways: NewMoonOfLunation sums a series for a month number, while NewMoonByElongation
 * searches for the moment when the Moon's and the Sun's longitudes agree. Angles are in degrees,
 * and no state is kept between calls.
 */
#include "days/astronomy.h"

#include <cmath>
#include <numbers>

namespace pomurino::days::astronomy {
namespace {

constexpr double kRadiansPerDegree = std::numbers::pi / 180;
constexpr double kJ2000 = 2451545.0;  // 2000-01-01 12:00 TT
constexpr double kJ1900 = 2415020.0;  // 1899-12-31 12:00
constexpr double kDaysPerCentury = 36525;
// The Julian Day of 1970-01-01 0:00 UT, where sys_days counts from.
constexpr double kUnixEpochJd = 2440587.5;
constexpr double kJstHours = 9;
constexpr double kSynodicMonth = 29.530588861;

double Sin(double degrees) {
  return std::sin(degrees * kRadiansPerDegree);
}
double Cos(double degrees) {
  return std::cos(degrees * kRadiansPerDegree);
}
double Normalised(double degrees) {
  // fmod keeps the sign of its first argument, so -30 stays -30 and needs the full turn added to
  // become 330.
  const double d = std::fmod(degrees, 360.0);
  return d < 0 ? d + 360 : d;
}
// The difference a - b of two angles in (-180, 180].
double Difference(double a, double b) {
  // Going through Normalised first makes the wrap at 0 harmless: 350 and 10 give 340, which
  // becomes -20.
  double d = Normalised(a - b);
  return d > 180 ? d - 360 : d;
}
double CenturiesOf(double jde) {
  return (jde - kJ2000) / kDaysPerCentury;
}
// A decimal year in Julian years of 365.25 days. It can be off from the calendar by a day or so,
// which hardly matters to the slowly changing Delta T it is used for.
double YearOf(double jde) {
  return 2000 + (jde - kJ2000) / 365.25;
}

}  // namespace

// Gives TT minus UT in seconds for a decimal year. Each span has its own polynomial, counted from
// its own origin year, so a coefficient is meaningless with another branch's t. For 2020, t is 20
// and the result is 62.92 + 6.44 + 2.24, about 71.6 seconds.
double DeltaTSeconds(double y) {
  if (y < 1900) {
    const double t = y - 1860;
    return 7.62 + 0.5737 * t - 0.251754 * t * t + 0.01680668 * t * t * t -
           0.0004473624 * t * t * t * t + t * t * t * t * t / 233174;
  }
  if (y < 1920) {
    const double t = y - 1900;
    return -2.79 + 1.494119 * t - 0.0598939 * t * t + 0.0061966 * t * t * t -
           0.000197 * t * t * t * t;
  }
  if (y < 1941) {
    const double t = y - 1920;
    return 21.20 + 0.84493 * t - 0.076100 * t * t + 0.0020936 * t * t * t;
  }
  if (y < 1961) {
    const double t = y - 1950;
    return 29.07 + 0.407 * t - t * t / 233 + t * t * t / 2547;
  }
  if (y < 1986) {
    const double t = y - 1975;
    return 45.45 + 1.067 * t - t * t / 260 - t * t * t / 718;
  }
  if (y < 2005) {
    const double t = y - 2000;
    return 63.86 + 0.3345 * t - 0.060374 * t * t + 0.0017275 * t * t * t +
           0.000651814 * t * t * t * t + 0.00002373599 * t * t * t * t * t;
  }
  if (y < 2050) {
    const double t = y - 2000;
    return 62.92 + 0.32217 * t + 0.005589 * t * t;
  }
  const double u = (y - 1820) / 100;
  // The last term makes this branch meet the one before it: at 2050, u is 2.3 and the sum is -20 +
  // 169.28 - 56.28 = 93.0, the same as the 2050 value of the polynomial above.
  return -20 + 32 * u * u - 0.5628 * (2150 - y);
}

// Goes from TT to UT, adds the nine hours of JST and cuts to whole days. JDE 2451545.0 gives about
// 10957.87 days, so day 10957, which is 2000-01-01. floor is needed rather than a plain cast,
// which would round moments before 1970 up to the next day.
std::chrono::sys_days JstDayOf(double jde) {
  const double jd_ut = jde - DeltaTSeconds(YearOf(jde)) / 86400;
  const double days_since_epoch = jd_ut - kUnixEpochJd + kJstHours / 24;
  return std::chrono::sys_days{std::chrono::days{static_cast<int>(std::floor(days_since_epoch))}};
}

// The reverse of JstDayOf: midnight in Japan is 15:00 UT on the day before, hence the nine hours
// taken off. The year is worked out from UT instead of TT, a difference of about a minute that
// Delta T does not notice.
double JdeOfJstMidnight(std::chrono::sys_days day) {
  const double jd_ut = kUnixEpochJd + day.time_since_epoch().count() - kJstHours / 24;
  return jd_ut + DeltaTSeconds(YearOf(jd_ut)) / 86400;
}

// Two time arguments are in use: t counts centuries from 2000 and t1 from 1900. Each series holds
// only with its own, so they must not be swapped.
double SunApparentLongitude(double jde) {
  const double t = CenturiesOf(jde);
  const double mean_longitude = 280.46646 + 36000.76983 * t + 0.0003032 * t * t;
  const double anomaly = 357.52911 + 35999.05029 * t - 0.0001537 * t * t;
  const double centre = (1.914602 - 0.004817 * t - 0.000014 * t * t) * Sin(anomaly) +
                        (0.019993 - 0.000101 * t) * Sin(2 * anomaly) + 0.000289 * Sin(3 * anomaly);
  // The largest perturbations by Venus, Jupiter and the Moon and a
  // long-period term (Meeus, Astronomical Formulae for Calculators, ch. 18),
  // whose arguments count centuries from 1900.
  const double t1 = (jde - kJ1900) / kDaysPerCentury;
  const double perturbations = 0.00134 * Cos(153.23 + 22518.7541 * t1) +
                               0.00154 * Cos(216.57 + 45037.5082 * t1) +
                               0.00200 * Cos(312.69 + 32964.3577 * t1) +
                               0.00179 * Sin(350.74 + 445267.1142 * t1 - 0.00144 * t1 * t1) +
                               0.00178 * Sin(231.19 + 20.20 * t1);
  // Smaller planetary terms and a slow drift, amplitudes in arcseconds fitted
  // to the VSOP87 Sun over 1900 to 2100: they take the error from 17" to 5",
  // from seven minutes of a solar term's time to two.
  struct Term {
    double arcseconds, rate, phase;
  };
  constexpr Term kFitted[] = {
      {1.43, 31557, 170.9}, {1.64, 29930, 288.7}, {1.80, 2281, 352.2},       {2.07, 33718, 331.0},
      {2.55, 9038, 297.3},  {2.54, 3035, 230.1},  {2.76, 65928.7155, 264.2},
  };
  // This sum is in arcseconds, unlike the terms above, and is taken off in the result after
  // division by 3600.
  double fitted = 0.827 + 2.958 * t1 - 1.632 * t1 * t1;
  for (const Term& term : kFitted) fitted += term.arcseconds * Sin(term.rate * t1 + term.phase);
  const double node = 125.04 - 1934.136 * t;
  // Aberration (20.5") and nutation in longitude (its four largest terms).
  const double aberration = -0.00569;
  const double nutation = -0.00478 * Sin(node) - 0.000367 * Sin(2 * mean_longitude) -
                          0.0000639 * Sin(2 * (218.3165 + 481267.8813 * t)) +
                          0.0000583 * Sin(2 * node);
  return Normalised(mean_longitude + centre + perturbations - fitted / 3600 + aberration +
                    nutation);
}

// Finds the moment nearest to near_jde at which the Sun stands at the given longitude. Difference
// takes the shorter way round, so a start more than half a year from the wanted crossing leads to
// another year's.
double SunAtLongitude(double degrees, double near_jde) {
  // The Sun moves about 360 / 365.2422 degrees a day.
  constexpr double kDegreesPerDay = 360 / 365.2422;
  double jde = near_jde;
  for (int step = 0; step < 20; ++step) {
    const double off = Difference(degrees, SunApparentLongitude(jde));
    // Each step turns the remaining angle into days at the mean speed: 15 degrees off moves the
    // moment by about 15.2 days. The true speed varies over the year, so the step is repeated.
    jde += off / kDegreesPerDay;
    // The correction is already applied when this stops the loop; 1e-7 degrees is about a
    // hundredth of a second of the Sun's motion.
    if (std::abs(off) < 1e-7) break;
  }
  return jde;
}

// Lunation 0 is the new moon of 6 January 2000, and earlier ones have negative numbers. The mean
// moment comes first, then the periodic and planetary corrections, all in days.
double NewMoonOfLunation(int lunation) {
  const double k = lunation;
  const double t = k / 1236.85;
  const double t2 = t * t, t3 = t2 * t, t4 = t3 * t;
  const double mean =
      2451550.09766 + kSynodicMonth * k + 0.00015437 * t2 - 0.000000150 * t3 + 0.00000000073 * t4;
  // Scales the terms that depend on the Sun's anomaly m for the slowly shrinking eccentricity of
  // the Earth's orbit; the 2 * m term takes it squared.
  const double e = 1 - 0.002516 * t - 0.0000074 * t2;
  const double m = 2.5534 + 29.10535670 * k - 0.0000014 * t2 - 0.00000011 * t3;
  const double mp =
      201.5643 + 385.81693528 * k + 0.0107582 * t2 + 0.00001238 * t3 - 0.000000058 * t4;
  const double f =
      160.7108 + 390.67050284 * k - 0.0016118 * t2 - 0.00000227 * t3 + 0.000000011 * t4;
  const double node = 124.7746 - 1.56375588 * k + 0.0020672 * t2 + 0.00000215 * t3;
  const double periodic =
      -0.40720 * Sin(mp) + 0.17241 * e * Sin(m) + 0.01608 * Sin(2 * mp) + 0.01039 * Sin(2 * f) +
      0.00739 * e * Sin(mp - m) - 0.00514 * e * Sin(mp + m) + 0.00208 * e * e * Sin(2 * m) -
      0.00111 * Sin(mp - 2 * f) - 0.00057 * Sin(mp + 2 * f) + 0.00056 * e * Sin(2 * mp + m) -
      0.00042 * Sin(3 * mp) + 0.00042 * e * Sin(m + 2 * f) + 0.00038 * e * Sin(m - 2 * f) -
      0.00024 * e * Sin(2 * mp - m) - 0.00017 * Sin(node) - 0.00007 * Sin(mp + 2 * m) +
      0.00004 * Sin(2 * mp - 2 * f) + 0.00004 * Sin(3 * m) + 0.00003 * Sin(mp + m - 2 * f) +
      0.00003 * Sin(2 * mp + 2 * f) - 0.00003 * Sin(mp + m + 2 * f) +
      0.00003 * Sin(mp - m + 2 * f) - 0.00002 * Sin(mp - m - 2 * f) - 0.00002 * Sin(3 * mp + m) +
      0.00002 * Sin(4 * mp);
  struct Planetary {
    double coefficient, argument, rate;
  };
  constexpr Planetary kPlanetary[] = {
      {0.000165, 251.88, 0.016321}, {0.000164, 251.83, 26.651886}, {0.000126, 349.42, 36.412478},
      {0.000110, 84.66, 18.206239}, {0.000062, 141.74, 53.303771}, {0.000060, 207.14, 2.453732},
      {0.000056, 154.84, 7.306860}, {0.000047, 34.52, 27.261239},  {0.000042, 207.19, 0.121824},
      {0.000040, 291.34, 1.844379}, {0.000037, 161.72, 24.198154}, {0.000035, 239.56, 25.513099},
      {0.000023, 331.55, 3.592518},
  };
  // Kept out of the table because its argument also has a t2 part, for which Planetary has no
  // field.
  double planetary = 0.000325 * Sin(299.77 + 0.107408 * k - 0.009173 * t2);
  for (const Planetary& p : kPlanetary) planetary += p.coefficient * Sin(p.argument + p.rate * k);
  return mean + periodic + planetary;
}

// Rounds to the nearest mean new moon: 2451580 is 1.01 months after lunation 0 and gives 1. The
// true new moon can lie more than half a day from the mean one, so a caller that needs the last
// one before a date has to compare the neighbours too.
int LunationNear(double jde) {
  return static_cast<int>(std::lround((jde - 2451550.09766) / kSynodicMonth));
}

double MoonApparentLongitude(double jde) {
  const double t = CenturiesOf(jde);
  const double t2 = t * t, t3 = t2 * t, t4 = t3 * t;
  const double lp =
      218.3164477 + 481267.88123421 * t - 0.0015786 * t2 + t3 / 538841 - t4 / 65194000;
  const double d = 297.8501921 + 445267.1114034 * t - 0.0018819 * t2 + t3 / 545868 - t4 / 113065000;
  const double m = 357.5291092 + 35999.0502909 * t - 0.0001536 * t2 + t3 / 24490000;
  const double mp = 134.9633964 + 477198.8675055 * t + 0.0087414 * t2 + t3 / 69699 - t4 / 14712000;
  const double f = 93.2720950 + 483202.0175233 * t - 0.0036539 * t2 - t3 / 3526000 + t4 / 863310000;
  const double e = 1 - 0.002516 * t - 0.0000074 * t2;
  // The largest terms of the longitude: multiples of D, M, M', F and the
  // coefficient in millionths of a degree; a term with M takes E once per M.
  struct Term {
    int d, m, mp, f;
    double micro;
  };
  constexpr Term kTerms[] = {
      {0, 0, 1, 0, 6288774}, {2, 0, -1, 0, 1274027}, {2, 0, 0, 0, 658314},  {0, 0, 2, 0, 213618},
      {0, 1, 0, 0, -185116}, {0, 0, 0, 2, -114332},  {2, 0, -2, 0, 58793},  {2, -1, -1, 0, 57066},
      {2, 0, 1, 0, 53322},   {2, -1, 0, 0, 45758},   {0, 1, -1, 0, -40923}, {1, 0, 0, 0, -34720},
      {0, 1, 1, 0, -30383},  {2, 0, 0, -2, 15327},   {0, 0, 1, 2, -12528},  {0, 0, 1, -2, 10980},
      {4, 0, -1, 0, 10675},  {0, 0, 3, 0, 10034},    {4, 0, -2, 0, 8548},   {2, 1, -1, 0, -7888},
      {2, 1, 0, 0, -6766},   {1, 0, -1, 0, -5163},   {1, 1, 0, 0, 4987},    {2, -1, 1, 0, 4036},
      {2, 0, 2, 0, 3994},    {4, 0, 0, 0, 3861},     {2, 0, -3, 0, 3665},   {0, 1, -2, 0, -2689},
      {2, 0, -1, 2, -2602},  {2, -1, -2, 0, 2390},   {1, 0, 1, 0, -2348},   {2, -2, 0, 0, 2236},
      {0, 1, 2, 0, -2120},   {0, 2, 0, 0, -2069},    {2, -2, -1, 0, 2048},  {2, 0, 1, -2, -1773},
      {2, 0, 0, 2, -1595},   {4, -1, -1, 0, 1215},   {0, 0, 2, 2, -1110},   {3, 0, -1, 0, -892},
      {2, 1, 1, 0, -810},    {4, -1, -2, 0, 759},    {0, 2, -1, 0, -713},   {2, 2, -1, 0, -700},
      {2, 1, -2, 0, 691},    {2, -1, 0, -2, 596},    {4, 0, 1, 0, 549},     {0, 0, 4, 0, 537},
      {4, -1, 0, 0, 520},    {1, 0, -2, 0, -487},    {2, 1, 0, -2, -399},   {0, 0, 2, -2, -381},
      {1, 1, 1, 0, 351},     {3, 0, -2, 0, -340},    {4, 0, -3, 0, 330},    {2, -1, 2, 0, 327},
      {0, 2, 1, 0, -323},    {1, 1, -1, 0, 299},     {2, 0, 3, 0, 294},
  };
  double sum = 0;
  for (const Term& term : kTerms) {
    double coefficient = term.micro;
    for (int i = 0; i < std::abs(term.m); ++i) coefficient *= e;
    sum += coefficient * Sin(term.d * d + term.m * m + term.mp * mp + term.f * f);
  }
  const double a1 = 119.75 + 131.849 * t;
  const double a2 = 53.09 + 479264.290 * t;
  // These extra terms are in millionths of a degree like the table, so they must be added before
  // the division by 1e6.
  sum += 3958 * Sin(a1) + 1962 * Sin(lp - f) + 318 * Sin(a2);
  const double node = 125.04452 - 1934.136261 * t;
  const double nutation = -0.00478 * Sin(node) - 0.00037 * Sin(2 * (280.4665 + 36000.7698 * t));
  return Normalised(lp + sum / 1e6 + nutation);
}

// Secant search from two points half a day either side of the estimate. The estimate must be near
// the wanted new moon: around full moon the elongation jumps from 180 to -180, and the search
// could be thrown off.
double NewMoonByElongation(double near_jde) {
  // The elongation Moon - Sun, a function that falls to zero once a month.
  auto elongation = [](double jde) {
    return Difference(MoonApparentLongitude(jde), SunApparentLongitude(jde));
  };
  double a = near_jde - 0.5, b = near_jde + 0.5;
  double fa = elongation(a), fb = elongation(b);
  for (int step = 0; step < 40 && std::abs(b - a) > 1e-7; ++step) {
    // Takes the point where the straight line through the last two values crosses zero. With -4 at
    // a and 8 at b, one day apart, that is two thirds of a day before b.
    const double c = b - fb * (b - a) / (fb - fa);
    a = b;
    fa = fb;
    b = c;
    fb = elongation(b);
  }
  return b;
}

}  // namespace pomurino::days::astronomy
