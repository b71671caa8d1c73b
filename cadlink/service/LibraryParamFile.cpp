/*
 * Writes and reads the parameter file of nine or twelve CR LF lines, and writes and reads the
 * result file kept beside it under the "_out" suffix. Texts pass from UTF-8 to ANSI and back
 * through Utf8ToAnsi and AnsiToUtf8, while the run key is copied unchanged. Reading the parameter
 * file is strict and raises EConvertError. Reading the result file is lenient: a missing or short
 * line leaves the default, and a malformed count is ignored. WriteLibraryResultFile adds its
 * optional lines in a fixed order, so ReadLibraryResultFile finds each one by position.
 */
#include "cadlink/service/LibraryParamFile.h"

#include "foundation/Encoding.h"
#include "foundation/Errors.h"
#include "foundation/MyUtls.h"
#include "foundation/SafeFile.h"

#include <algorithm>
#include <charconv>
#include <vector>

namespace {

// Blanks and tabs around the number and one leading '+' are accepted, e.g. " +12\t" gives 12. "",
// "+", "1.5" or a value out of range raise EConvertError naming lineNo, which callers pass as a
// 1-based line number.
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
    // An empty key means no run, and the three run lines are left out; the reader needs all twelve
    // lines to take a run.
    if (!p.Run.Key.empty())
        out += Utf8ToAnsi(p.Run.Source) + "\r\n" + Utf8ToAnsi(p.Run.Destination) + "\r\n" + p.Run.Key + "\r\n";
    return out;
}

TLibraryParams ReadLibraryParamFile(const std::string& path)
{
    std::string bytes;
    if (!ReadFileBytes(path, bytes))
        throw EConvertError("Cannot open file \"" + path + "\"");
    const std::vector<std::string> lines = SplitTextLines(bytes);
    if (lines.size() < 9)
        throw EConvertError("Read beyond end of file \"" + path + "\"");
    TLibraryParams p;
    const long long window = Integer(lines[1], 2);
    p.TargetWindow = static_cast<TWindowHandle>(window);
    p.CancelFile = AnsiToUtf8(lines[2]);
    bool* options[] = {&p.ProcessXrefs, &p.ProcessImages, &p.NoRotateUnrotatedText, &p.NoRotateUnrotatedSymbol,
                       &p.NoScaleSymbol};
    for (int i = 0; i < 5; ++i)
        *options[i] = Integer(lines[3 + i], 4 + i) != 0;
    p.ProgressText = AnsiToUtf8(lines[8]);
    // A file of ten or eleven lines is read like one of nine, and its run stays empty.
    if (lines.size() >= 12) {
        p.Run.Source = AnsiToUtf8(lines[9]);
        p.Run.Destination = AnsiToUtf8(lines[10]);
        p.Run.Key = lines[11];
    }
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

bool WriteLibraryResultFile(const std::string& paramPath, bool transformed, const TLeftEntities& left,
                            const TLeftEntities& wrong, int changed, const std::string& stopped)
{
    // When a changed count or a stop reason follows, the left and wrong lines are written even
    // when they are zero, so the later lines keep their positions.
    const bool more = changed >= 0 || !stopped.empty();
    // E.g. transformed with left.Count 2 writes "0", then "2" and the kinds; a stop reason also
    // forces "0".
    std::string text = transformed && left.Count == 0 && wrong.Count == 0 && stopped.empty() ? "1\r\n" : "0\r\n";
    if (left.Count > 0 || wrong.Count > 0 || more)
        text += std::to_string(left.Count) + "\r\n" + LeftKindsField(left) + "\r\n";
    if (wrong.Count > 0 || more)
        text += std::to_string(wrong.Count) + "\r\n" + LeftKindsField(wrong) + "\r\n";
    if (more)
        text += (changed >= 0 ? std::to_string(changed) : std::string()) + "\r\n";
    if (!stopped.empty()) {
        std::string line = stopped;
        // Line breaks in the reason would spread it over more lines; spaces keep it all on line
        // seven.
        std::replace(line.begin(), line.end(), '\r', ' ');
        std::replace(line.begin(), line.end(), '\n', ' ');
        text += line + "\r\n";
    }
    return WriteFileAtomically(LibraryResultFileName(paramPath), text);
}

namespace {

// A count line and its kinds line; a count beyond the kinds named is the
// rest of unknown kind.
TLeftEntities CountedKinds(const std::string& count, const std::string& kinds)
{
    TLeftEntities counted = ParseLeftKindsField(kinds);
    // Only digit strings of one to nine characters are read, so stoi cannot overflow; anything
    // else keeps the count of the kinds.
    if (!count.empty() && count.size() <= 9 && count.find_first_not_of("0123456789") == std::string::npos) {
        const int n = std::stoi(count);
        if (n > counted.Count) {
            // E.g. count 5 with kinds totalling 3 adds 2 under "?" and makes Count 5; a smaller
            // count is ignored.
            counted.Kinds["?"] += n - counted.Count;
            counted.Count = n;
        }
    }
    return counted;
}

} // namespace

TLibraryResult ReadLibraryResultFile(const std::string& paramPath)
{
    TLibraryResult r;
    std::string text;
    if (!ReadFileBytes(LibraryResultFileName(paramPath), text))
        return r;
    const std::vector<std::string> lines = SplitTextLines(text);
    // Set even for an empty file, whose Transformed stays false.
    r.Present = true;
    r.Transformed = !lines.empty() && lines[0] == "1";
    if (lines.size() >= 3)
        r.Left = CountedKinds(lines[1], lines[2]);
    if (lines.size() >= 5)
        r.Wrong = CountedKinds(lines[3], lines[4]);
    if (lines.size() >= 6 && !lines[5].empty() && lines[5].size() <= 9 &&
        lines[5].find_first_not_of("0123456789") == std::string::npos)
        r.Changed = std::stoi(lines[5]);
    // The first line alone does not decide: a stop reason, a wrong entity or a left entity each
    // turn Transformed off, as the writer does.
    if (lines.size() >= 7 && !lines[6].empty()) {
        r.Stopped = lines[6];
        r.Transformed = false;
    }
    if (r.Wrong.Count > 0)
        r.Transformed = false;
    if (r.Left.Count > 0)
        r.Transformed = false;
    return r;
}

bool LibraryResultSucceeded(const std::string& paramPath)
{
    return ReadLibraryResultFile(paramPath).Transformed;
}
