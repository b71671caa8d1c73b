#pragma once
// The name of a parameterised case made of its description: every
// character that GoogleTest does not take in a name becomes '_'.
#include <cctype>
#include <string>

inline std::string ParamTestName(std::string text)
{
    for (char& ch : text)
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return text;
}
