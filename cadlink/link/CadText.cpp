/*
 * ASCII-only case helpers and a strict integer parser. Case folding touches only the letters A–Z
 * and a–z, so any other byte, such as part of a UTF-8 character, passes through unchanged.
 */
#include "cadlink/link/CadText.h"

#include <charconv>

namespace {

char Lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace

std::string vmLowerText(std::string s)
{
    for (char& c : s)
        c = Lower(c);
    return s;
}

std::string vmUpperText(std::string s)
{
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

bool vmSameText(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i]))
            return false;
    return true;
}

bool vmStartsWithText(const std::string& s, const std::string& prefix)
{
    // A prefix longer than s gives false, and an empty prefix gives true.
    return s.size() >= prefix.size() && vmSameText(s.substr(0, prefix.size()), prefix);
}

bool vmTryParseInt(const std::string& text, int& value)
{
    const size_t b = text.find_first_not_of(" \t");
    if (b == std::string::npos)
        return false;
    const size_t e = text.find_last_not_of(" \t") + 1;
    const char* first = text.data() + b;
    const char* last = text.data() + e;
    // std::from_chars takes no plus sign, so it is skipped here by hand; "+" alone and "+-5" are
    // both refused.
    if (*first == '+') {
        ++first;
        if (first == last || *first == '-')
            return false;
    }
    int parsed = 0;
    auto [p, ec] = std::from_chars(first, last, parsed);
    // Overflow fails with an error code, and trailing text such as "12a" leaves p short of last,
    // so both give false.
    if (ec != std::errc() || p != last)
        return false;
    value = parsed;
    return true;
}
