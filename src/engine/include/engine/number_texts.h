#pragma once
// The number texts: how the window's fields and the settings file are read and
// written. Texts are UTF-8; "characters" are code points.
#include <cstdint>
#include <string>

namespace tonolad {

// The first n characters of text (all of it when shorter).
std::string CutChars(const std::string& text, size_t n);

// The integer at the start of text; never an error, no digit gives 0.
int32_t LeadingInteger(const std::string& text);

// The whole text read as an integer, else Error("'<text>' is not a valid integer value").
int32_t WholeInteger(const std::string& text);

// The lenient reading of a real number; never an error.
long double LeadingNumber(const std::string& text);

// Fixed point with two decimals, padded on the left to 5 characters: 1.5 -> " 1.50".
std::string TwoDecimals(long double value);

// round(percent * 32767 / 100), extended precision, ties to even.
int32_t PercentToRaw(long double percent);

// Nearest integer, ties to even, as a 64-bit value (saturating at its limits).
int64_t RoundToInt64(long double value);

// The plain integer form: decimal digits with a leading "-" when negative.
std::string PlainInteger(int64_t value);

// The 23-character real form: " 1.50000000000000E+0000". The first 15
// significant digits of the value's exact decimal expansion, rounded half up on
// the 16th; zero (either sign) is " 0.00000000000000E+0000". Raises
// Error("Invalid floating point operation") for an infinity or NaN.
std::string RealForm(double value);

} // namespace tonolad
