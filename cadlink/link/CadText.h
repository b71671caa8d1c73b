#pragma once
// Small text helpers of the CAD link: ASCII case, decimal integers.
#include <string>

std::string vmLowerText(std::string s);
std::string vmUpperText(std::string s);
// Equal without regard to ASCII case.
bool vmSameText(const std::string& a, const std::string& b);
bool vmStartsWithText(const std::string& s, const std::string& prefix);
// A decimal integer with an optional sign, blanks around it allowed; value
// is changed only on success.
bool vmTryParseInt(const std::string& text, int& value);
