#include "cadlink/LibraryParamFile.h"

#include "foundation/Encoding.h"
#include "foundation/Errors.h"
#include "foundation/MyUtls.h"
#include "foundation/SafeFile.h"

#include <charconv>
#include <vector>

namespace {

// Trims blanks and tabs and skips one leading '+', which from_chars would reject. The whole
// remaining text must then be a decimal number: " +7 " gives 7, while "" or "7x" raises
// EConvertError naming lineNo.
long long Integer(const std::string& text, int lineNo)
{
    std::size_t b = 0, e = text.size();
    while (b < e && (text[b] == ' ' || text[b] == '\t'))
        ++b;
    while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t'))
        --e;
    long long v = 0;
    const char* first = text.data() + b;
    const char* last = text.data() + e;
    if (first < last && *first == '+')
        ++first;
    auto [p, ec] = std::from_chars(first, last, v);
    if (first == last || ec != std::errc() || p != last)
        throw EConvertError("'" + text + "' is not a valid integer value (line " + std::to_string(lineNo) + ")");
    return v;
}

std::string Flag(bool on)
{
    return on ? "1" : "0";
}

} // namespace

std::string LibraryParamFileBytes(const TLibraryParams& p)
{
    const std::string lines[] = {"Transform",
                                 std::to_string(p.TargetWindow),
                                 Utf8ToAnsi(p.CancelFile),
                                 Flag(p.ProcessXrefs),
                                 Flag(p.ProcessImages),
                                 Flag(p.NoRotateUnrotatedText),
                                 Flag(p.NoRotateUnrotatedSymbol),
                                 Flag(p.NoScaleSymbol),
                                 Utf8ToAnsi(p.ProgressText)};
    std::string out;
    for (const std::string& line : lines)
        out += line + "\r\n";
    return out;
}

TLibraryParams ReadLibraryParamFile(const std::string& path)
{
    std::string bytes;
    if (!ReadFileBytes(path, bytes))
        throw EConvertError("Cannot open file \"" + path + "\"");
    const std::vector<std::string> lines = SplitTextLines(bytes);
    // A file with fewer than nine lines is rejected whole; lines after the ninth are ignored.
    if (lines.size() < 9)
        throw EConvertError("Read beyond end of file \"" + path + "\"");
    TLibraryParams p;
    // Index 1 is the file's second line, hence lineNo 2.
    const long long window = Integer(lines[1], 2);
    p.TargetWindow = static_cast<TWindowHandle>(window);
    p.CancelFile = AnsiToUtf8(lines[2]);
    bool* options[] = {&p.ProcessXrefs, &p.ProcessImages, &p.NoRotateUnrotatedText, &p.NoRotateUnrotatedSymbol,
                       &p.NoScaleSymbol};
    for (int i = 0; i < 5; ++i)
        *options[i] = Integer(lines[3 + i], 4 + i) != 0;
    p.ProgressText = AnsiToUtf8(lines[8]);
    return p;
}

std::string LibraryResultFileName(const std::string& paramPath)
{
    return paramPath + "_out";
}

std::string LibraryFailureFileName(const std::string& paramPath)
{
    return paramPath + "_err";
}

bool WriteLibraryResultFile(const std::string& paramPath, bool transformed)
{
    return WriteFileAtomically(LibraryResultFileName(paramPath), transformed ? "1\r\n" : "0\r\n");
}

bool LibraryResultSucceeded(const std::string& paramPath)
{
    std::string text;
    if (!ReadFileBytes(LibraryResultFileName(paramPath), text))
        return false;
    const std::vector<std::string> lines = SplitTextLines(text);
    // Only a first line reading exactly "1" counts. A missing or empty file, or a first line of
    // "0", gives false.
    return !lines.empty() && lines[0] == "1";
}
