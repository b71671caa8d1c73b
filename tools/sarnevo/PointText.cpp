/*
 * Turns lines of point text into TPointRecord values. ParsePointLine splits a line with Fields,
 * then walks the setup's letters in step with the fields, filling the number, code and
 * coordinates, with Number reading decimals. ReadPointFile opens the file, applies the ".csv"
 * separator rule, and passes each line that yields a point to the callback; other lines are
 * skipped without notice.
 */
#include "PointText.h"

#include <charconv>
#include <cmath>
#include <fstream>
#include <vector>

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// Blank separators take runs of blanks (and tabs) as one; any other
// separator character ends a field each time, and the field keeps its
// blanks.
std::vector<std::string_view> Fields(std::string_view line, const std::string& separator)
{
    // An empty separator also counts as blanks, though ParsePointLine never passes one.
    bool blanks = true;
    for (char c : separator)
        blanks = blanks && IsBlank(c);
    std::vector<std::string_view> fields;
    if (blanks) {
        size_t i = 0;
        while (i < line.size()) {
            while (i < line.size() && IsBlank(line[i]))
                ++i;
            const size_t start = i;
            while (i < line.size() && !IsBlank(line[i]))
                ++i;
            if (i > start)
                fields.push_back(line.substr(start, i - start));
        }
        return fields;
    }
    // With ";" the line "1;;20;" gives {"1", "", "20", ""}: empty fields are kept, so positions
    // match the order letters.
    size_t start = 0;
    for (size_t i = 0; i <= line.size(); ++i)
        if (i == line.size() || separator.find(line[i]) != std::string::npos) {
            fields.push_back(line.substr(start, i - start));
            start = i + 1;
        }
    return fields;
}

// A decimal number with a point or a comma, the whole field.
bool Number(std::string_view field, double& value)
{
    // A comma becomes a point, so "12,5" reads as 12.5.
    std::string text(Trim(field));
    for (char& c : text)
        if (c == ',')
            c = '.';
    if (text.empty())
        return false;
    const char* first = text.data();
    // A leading '+' is skipped because from_chars does not accept it.
    if (*first == '+')
        ++first;
    const auto [end, ec] = std::from_chars(first, text.data() + text.size(), value);
    // The whole trimmed text must be consumed and the value finite, so "12x", "inf" and "nan" all
    // fail.
    return ec == std::errc() && end == text.data() + text.size() && std::isfinite(value);
}

} // namespace

bool ParsePointLine(std::string_view line, const TPointTextSetup& setup, TPointRecord& point)
{
    // The file is read in binary mode, so a trailing '\r' from Windows line ends reaches here and
    // must go.
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
        line.remove_suffix(1);
    const std::vector<std::string_view> fields = Fields(line, setup.separator.empty() ? " " : setup.separator);
    // The record is reset on each call, so nothing carries over from the previous line.
    point = TPointRecord{};
    bool hasX = false, hasY = false;
    // Fields beyond the order letters are ignored, and letters beyond the fields leave their
    // defaults.
    for (size_t i = 0; i < setup.order.size() && i < fields.size(); ++i) {
        switch (setup.order[i]) {
        case 'N': point.nr = fields[i]; break;
        case 'K': point.code = fields[i]; break;
        case 'X': hasX = Number(fields[i], point.x); break;
        case 'Y': hasY = Number(fields[i], point.y); break;
        case 'H':
            if (!Number(fields[i], point.h))
                point.h = 1e20;
            break;
        default: break;
        }
    }
    // A failed X or Y may leave a partial value in point, but the line still counts as no point.
    return !point.nr.empty() && hasX && hasY;
}

bool ReadPointFile(const std::string& path, const TPointTextSetup& given,
                   const std::function<void(const TPointRecord&)>& onPoint)
{
    TPointTextSetup setup = given;
    // The suffix test is case-sensitive and replaces any separator the caller gave.
    if (path.size() > 4 && path.compare(path.size() - 4, 4, ".csv") == 0)
        setup.separator = ";";
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    TPointRecord point;
    for (std::string line; std::getline(in, line);)
        if (ParsePointLine(line, setup, point))
            onPoint(point);
    return true;
}
