#pragma once
// Number formatting, parameter strings, replacing and small list helpers.
// Formatted numbers always use a point, whatever the locale.
#include <cstdint>
#include <string>
#include <vector>

bool IsBitSet(std::uint8_t value, std::uint8_t bit);
int BoolToInt(bool value);

// Half-to-even rounding on the scaled value, then fixed notation with
// exactly `decimals` decimals; "-0.00" becomes "0.00". Raises
// EConvertError("Invalid argument") for decimals outside -20..20.
std::string FloatToStrRounded(double value, int decimals);
// Fixed notation, a decimal tie rounded away from zero; no "-" on a text
// that reads as zero.
std::string FloatToStrNoNegZero(long double value, int decimals);
// The shortest text that reads back as the same double ("0.5", "2000.25",
// "1e-07"); "0" for a negative zero.
std::string FloatToStrShortest(double value);

// General format: 15 significant digits, no trailing zeros; fixed from
// 0.00001 up to 15 integer digits, else "1.5E-7", "1E20".
std::string FloatToStrGeneral(long double value, char decimalSeparator);

// Separator ";", items inside parentheses accepted, arguments discarded.
void GetParamValue(const std::string& text, const std::string& name, bool& found,
                   std::string& value);
void GetParamValueEx(const std::string& text, const std::string& name,
                     const std::string& separator, bool acceptInParentheses, bool& found,
                     std::string& args, std::string& value);

void ReplaceAll(std::string& s, const std::string& find, const std::string& repl);
std::vector<std::string> SplitToStringList(const std::string& text, const std::string& separator);
void RemoveSpaces(std::string& s);
// The last character (a whole UTF-8 sequence); empty for an empty text.
std::string LastChar(const std::string& s);
