#pragma once
// The program's UTF-8 text as the toolkit's string.
#include <QString>
#include <string>

inline QString Q(const std::string& utf8)
{
    return QString::fromStdString(utf8);
}
