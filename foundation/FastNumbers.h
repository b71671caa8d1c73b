#pragma once
// Short paths for the number texts of the file transformers: the same
// bytes as FloatToStrNoNegZero and the same doubles as from_chars,
// StrToFloatTolerant and StrToFloatPoint, without allocations. Any value
// or text the short path cannot settle exactly goes to those routines.
#include <cstddef>
#include <string>
#include <string_view>

// Appends FloatToStrNoNegZero(value, decimals) to out. The value is scaled
// and rounded exactly; a value within a tiny guard of a decimal tie, huge,
// tiny, non-finite or with more than 19 decimals takes FloatToStrNoNegZero.
void AppendFloatNoNegZero(std::string& out, long double value, int decimals);

// The most characters WriteFloatNoNegZero writes.
constexpr std::size_t kShortTextRoom = 32;

// Writes AppendFloatNoNegZero's text for a double at p, which has room for
// kShortTextRoom characters, and returns its end; nullptr, nothing
// written, where the short path leaves the value to FloatToStrNoNegZero.
char* WriteFloatNoNegZero(char* p, double value, int decimals);

// True when every double within tolerance of value has the same
// FloatToStrNoNegZero text with these decimals (no rounding boundary lies
// in the interval). False whenever that cannot be shown cheaply.
bool FixedTextIsStable(double value, int decimals, double tolerance);

// A plain decimal: an optional "-", digits, and optionally a point (or,
// with commaToo, a comma) followed by digits; at least one digit. True
// with the double std::from_chars gives for it (the comma read as a
// point); false, value untouched, for any other shape or where the
// short path cannot be exact.
bool ParsePlainDecimal(std::string_view text, bool commaToo, double& value);

// A number at p of the shape an optional "-", digits, a point and digits
// (at least one on either side): the end of its digits, with the double
// of ParsePlainDecimal and the digits after the point. nullptr, value
// untouched, where the text has another shape or the short path cannot
// be exact. What follows the digits is the caller's to judge.
const char* ScanPointDecimal(const char* p, const char* end, double& value, int& decimals);

// StrToFloatTolerant and StrToFloatPoint, through ParsePlainDecimal when
// the text is plain (StrToFloatPoint also skips leading blanks there).
double StrToFloatTolerantFast(std::string_view text);
double StrToFloatPointFast(std::string_view text);
