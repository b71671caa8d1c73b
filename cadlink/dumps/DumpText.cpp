/*
 * Parses the dump text without depending on the locale: TDumpLines loads and decodes the file
 * once, splits it into lines and hands them out in order. The number readers accept only the whole
 * trimmed text, through std::from_chars, after skipping one leading '+'. The Def, throwing and
 * zero-default forms all go through the Try forms.
 */
#include "cadlink/dumps/DumpText.h"

#include "foundation/Encoding.h"
#include "foundation/Errors.h"
#include "foundation/MyUtls.h"
#include "foundation/SafeFile.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <sys/stat.h>

bool TDumpLines::Open(const std::string& fileName)
{
    struct stat st {};
    std::string bytes;
    // Paths that exist but are not regular files, such as directories, fail before any read. On
    // failure the lines already held stay as they were.
    if (stat(fileName.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !ReadFileBytes(fileName, bytes))
        return false;
    lines_ = SplitTextLines(DecodeText(bytes));
    next_ = 0;
    return true;
}

std::string TDumpLines::ReadLine()
{
    return Eof() ? std::string() : lines_[next_++];
}

std::string DumpTrim(const std::string& s)
{
    size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= ' ')
        ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ')
        --e;
    return s.substr(b, e - b);
}

bool DumpTryStrToInt(const std::string& s, int& value)
{
    std::string t = DumpTrim(s);
    const char* first = t.data();
    const char* last = first + t.size();
    if (first != last && *first == '+')
        ++first;
    long long v = 0;
    auto [p, ec] = std::from_chars(first, last, v);
    // Parsing into long long first makes out-of-range text such as 3000000000 fail instead of
    // wrapping. Trailing characters such as "12a", or empty text, fail too.
    if (first == last || ec != std::errc() || p != last || v < INT_MIN || v > INT_MAX)
        return false;
    value = static_cast<int>(v);
    return true;
}

int DumpStrToIntDef(const std::string& s, int def)
{
    int v = 0;
    return DumpTryStrToInt(s, v) ? v : def;
}

int DumpStrToInt(const std::string& s)
{
    int v = 0;
    if (!DumpTryStrToInt(s, v))
        throw EConvertError("'" + s + "' is not a valid integer value");
    return v;
}

bool DumpTryStrToFloat(const std::string& s, double& value)
{
    std::string t = DumpTrim(s);
    const char* first = t.data();
    const char* last = first + t.size();
    if (first != last && *first == '+')
        ++first;
    double v = 0;
    auto [p, ec] = std::from_chars(first, last, v, std::chars_format::general);
    // Infinity and NaN are refused. A comma decimal such as "1,5" fails because parsing stops at
    // the comma.
    if (first == last || ec != std::errc() || p != last || !std::isfinite(v))
        return false;
    value = v;
    return true;
}

double DumpStrToFloat(const std::string& s)
{
    double v = 0;
    return DumpTryStrToFloat(s, v) ? v : 0.0;
}
