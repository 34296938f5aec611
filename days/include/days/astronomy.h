// The Sun and the Moon as the lunisolar calendar needs them: the times of new
// moons and of the Sun's longitude crossing a given value, in Julian
// Ephemeris Days (Terrestrial Time), and the day those instants fall on in
// Japan Standard Time. Good to about a minute from 1900 to 2100.
#pragma once

#include <chrono>

namespace pomurino::days::astronomy {

// Seconds by which Terrestrial Time runs ahead of Universal Time in a
// (fractional) year: the Espenak-Meeus polynomials, 1860 to 2150.
double DeltaTSeconds(double year);

// The day in Japan Standard Time (UTC+9) on which an instant given as a
// Julian Ephemeris Day falls.
std::chrono::sys_days JstDayOf(double jde);
// The Julian Ephemeris Day of 0:00 JST on a day.
double JdeOfJstMidnight(std::chrono::sys_days day);

// The Sun's apparent geocentric longitude in degrees [0, 360) at an instant:
// its mean elements with the equation of the centre (Meeus, Astronomical
// Algorithms, ch. 25), the largest perturbations by Venus, Jupiter and the
// Moon, aberration and nutation in longitude.
double SunApparentLongitude(double jde);

// The instant nearest `near_jde` at which the Sun's apparent longitude is
// `degrees`, found by Newton's method on the longitude.
double SunAtLongitude(double degrees, double near_jde);

// The new moon of lunation k (k = 0 at the new moon of 2000-01-06) by Meeus'
// mean phase with its periodic and planetary terms (ch. 49).
double NewMoonOfLunation(int lunation);
// The lunation whose new moon is nearest the instant.
int LunationNear(double jde);

// The Moon's geocentric longitude in degrees [0, 360): its mean elements
// with the largest terms of the ELP series (Meeus ch. 47) and nutation. For
// a second, independent reckoning of new moons.
double MoonApparentLongitude(double jde);

// The new moon nearest `near_jde` found as the zero of the Moon's elongation
// from the Sun, by the secant method on the two longitudes.
double NewMoonByElongation(double near_jde);

}  // namespace pomurino::days::astronomy
