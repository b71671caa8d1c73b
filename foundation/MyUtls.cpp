/*
 * General helpers: number parsing from text with point or comma decimals, splitting of delimited
 * lines into fields, a per-user temp folder and unique temp files, path and file helpers, and
 * small time and text utilities. The three split functions share SplitCore and differ only in the
 * sink that receives each field. UniqueTempFileName takes its folder from GetTempDir and claims
 * each name by creating the file before recording it.
 */
#include "foundation/MyUtls.h"

#include "foundation/Encoding.h"
#include "foundation/Errors.h"
#include "foundation/Funkcje.h"
#include "foundation/SafeFile.h"
#include "foundation/TempEx.h"
#include "platform/Shell.h"
#include "platform/UserFolder.h"

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <random>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Optional sign, digits, optional point and digits, optional exponent;
// the longest such prefix is taken, and 0 when there is none.
double ParsePointNumber(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    // After the sign a digit or point must come first, so "e5" or "inf" give 0, although
    // from_chars alone would accept "inf".
    if (s.empty() || !((s.front() >= '0' && s.front() <= '9') || s.front() == '.'))
        return 0.0;
    double v = 0.0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
    if (p == s.data())
        return 0.0;
    // On out of range, p still ends past the number, and the exponent's sign decides the result:
    // "1e999" gives infinity, "1e-999" gives zero.
    if (ec == std::errc::result_out_of_range) {
        // Overflow gives an infinity, underflow zero.
        bool big = false;
        for (const char* q = s.data(); q < p; ++q)
            if (*q == 'e' || *q == 'E') {
                big = q + 1 < p && q[1] != '-';
                break;
            }
        v = big ? HUGE_VAL : 0.0;
    }
    return negative ? -v : v;
}

} // namespace

double StrToFloatPoint(const std::string& s)
{
    std::string t = s;
    // Every comma becomes a point, so "3,5" reads as 3.5. A second separator ends the number:
    // "1,2,3" gives 1.2.
    for (char& c : t)
        if (c == ',')
            c = '.';
    return ParsePointNumber(t);
}

double StrToFloatTolerant(const std::string& s)
{
    std::string t;
    t.reserve(s.size());
    // Keeps only digits, commas, minus signs and E or e, with points turned into commas. For
    // example, "1 234.5 m" becomes "1234,5".
    for (char c : s) {
        if (c == '.')
            c = ',';
        if ((c >= '0' && c <= '9') || c == ',' || c == '-' || c == 'E' || c == 'e')
            t += c;
    }
    // Leading E or e characters are dropped, so the number starts at its digits or sign.
    size_t lead = t.find_first_not_of("Ee");
    t.erase(0, lead == std::string::npos ? t.size() : lead);
    if (t.empty())
        return 0.0;
    std::string u;
    bool first = true;
    // The first comma becomes the decimal point and later ones are removed, so "1.234,5" yields
    // "1.2345".
    for (char c : t) {
        if (c == ',') {
            if (first)
                u += '.';
            first = false;
            continue;
        }
        u += c;
    }
    return ParsePointNumber(u);
}

namespace {

// The splitting itself: sink(index, text) receives each field as it ends
// and returns false to stop early. The result is the field count.
template <class Sink>
int SplitCore(const std::string& line, std::uint8_t flags, int maxFields, Sink&& sink)
{
    int count = 0;
    std::string field;
    bool inQuotes = false;
    // IsBitSet positions 0..3 select, in order: space as an ordinary character, bytes above 124 as
    // separators, keeping empty fields, and splitting inside quotes.
    const bool spaceIsChar = IsBitSet(flags, 0);
    const bool highSplits = IsBitSet(flags, 1);
    const bool keepEmpty = IsBitSet(flags, 2);
    const bool splitInQuotes = IsBitSet(flags, 3);
    size_t i = 0;
    while (i < line.size()) {
        // One character: a whole UTF-8 sequence.
        size_t start = i;
        auto c = static_cast<unsigned char>(line[i++]);
        if (c >= 0x80) {
            // A lead byte takes up to its sequence length of continuation bytes, so a multi-byte
            // character is copied as one unit and judged by its lead byte c.
            size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
            while (i < line.size() && i - start < len &&
                   (static_cast<unsigned char>(line[i]) & 0xC0) == 0x80)
                ++i;
        }
        // Quote marks toggle the quoted state and are never copied, so "a b" in quotes stays one
        // field.
        if (c == '"') {
            inQuotes = !inQuotes;
            continue;
        }
        if (inQuotes && !splitInQuotes) {
            field.append(line, start, i - start);
            continue;
        }
        // Control bytes up to 30, '|', and space unless bit 0 is set, end the field. With bit 1,
        // '}', '~', DEL and every non-ASCII character end it too.
        bool separator = c <= 30 || c == '|' || (c == ' ' && !spaceIsChar) ||
                         (c > 124 && highSplits);
        if (!separator) {
            field.append(line, start, i - start);
            continue;
        }
        // Without bit 2 a run of separators counts as one break: "a||b" is 2 fields, or 3 with bit
        // 2.
        if (!field.empty() || keepEmpty) {
            ++count;
            // The limit is tested after delivery, so the field that takes count past maxFields
            // still reaches the sink. With maxFields 2, up to 3 fields arrive.
            if (!sink(count - 1, field) || count > maxFields)
                return count;
            field.clear();
        }
    }
    // The loop ends with count at most maxFields, so this last field still fits the maxFields + 1
    // slots. A trailing empty field is never emitted, even with bit 2.
    if (!field.empty()) {
        ++count;
        sink(count - 1, field);
    }
    return count;
}

} // namespace

void SplitFields(const std::string& line, std::uint8_t flags, int maxFields,
                 std::vector<std::string>& fields, int& count)
{
    if (maxFields < 0)
        maxFields = 0;
    // One slot more than maxFields matches the most fields SplitCore delivers. Unused slots stay
    // empty, and count tells how many were filled.
    fields.assign(static_cast<size_t>(maxFields) + 1, std::string());
    count = SplitCore(line, flags, maxFields, [&fields](int index, std::string& text) {
        fields[static_cast<size_t>(index)] = text;
        return true;
    });
}

std::string GetField(const std::string& line, std::uint8_t flags, int index)
{
    std::string result;
    if (index < 1)
        return result;
    // Fields are numbered from 1, and the split stops as soon as field index-1 arrives. Fields
    // beyond the 1001st are never reached and give empty text.
    SplitCore(line, flags, 1000, [&](int i, std::string& text) {
        if (i != index - 1)
            return true;
        result = text;
        return false;
    });
    return result;
}

int FieldCount(const std::string& line, std::uint8_t flags)
{
    // Because of the limit of 1000, the count stops at 1001 for longer lines.
    return SplitCore(line, flags, 1000, [](int, std::string&) { return true; });
}

namespace {

bool MakeDirs(const std::string& dir, mode_t mode)
{
    if (dir.empty())
        return false;
    struct stat st {};
    if (::stat(dir.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode);
    // The search starts before a possible trailing slash. Parents are created first with mode
    // 0700.
    auto slash = dir.find_last_of('/', dir.size() > 1 ? dir.size() - 2 : 0);
    if (slash != std::string::npos && slash > 0)
        MakeDirs(dir.substr(0, slash), 0700);
    // The result comes from the last mkdir, where EEXIST (the folder appeared meanwhile) counts as
    // success.
    return ::mkdir(dir.c_str(), mode) == 0 || errno == EEXIST;
}

std::string WithSlash(std::string dir)
{
    if (dir.empty() || dir.back() != '/')
        dir += '/';
    return dir;
}

} // namespace

std::string GetTempDir()
{
    // DORVIK_TEMP_DIR, when set and non-empty, is used with trailing slashes trimmed and is
    // created if missing.
    const char* own = std::getenv("DORVIK_TEMP_DIR");
    if (own && *own) {
        std::string dir = own;
        while (dir.size() > 1 && dir.back() == '/')
            dir.pop_back();
        MakeDirs(dir, 0700);
        return WithSlash(dir);
    }
    const char* tmp = std::getenv("TMPDIR");
    // TMPDIR is used only when it starts with '/'; otherwise /tmp is used.
    std::string root = (tmp && *tmp == '/') ? tmp : "/tmp";
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    // The same folder for every process of the user (the CAD program's too).
    const std::string dir = UserPrivateFolder(root, "dorvik-" + std::to_string(::getuid()));
    // An empty result from UserPrivateFolder is returned as empty text, not as "/".
    return dir.empty() ? std::string() : dir + "/";
}

namespace {

std::mutex gRandomMutex;  // names may be asked for from several threads

int TempRandomNumber()
{
    // Seeded once from the clock XOR the process id, so processes started in the same instant
    // differ in their seeds. The lock guards the generator's state across threads.
    static std::mt19937 gen(static_cast<unsigned>(
        std::chrono::system_clock::now().time_since_epoch().count() ^ ::getpid()));
    std::lock_guard<std::mutex> lock(gRandomMutex);
    // Numbers run 0..9998 and are appended without padding, so names vary in length.
    return std::uniform_int_distribution<int>(0, 9998)(gen);
}

// Ten thousand numbers per second: past this many taken names in a row
// something else is wrong (a folder we cannot write), and the name is
// given back without its file.
constexpr int kMaxNameAttempts = 100000;

} // namespace

std::string UniqueTempFileName(const std::string& Extension)
{
    const std::string dir = GetTempDir();
    std::string name;
    for (int attempt = 0; attempt < kMaxNameAttempts; ++attempt) {
        std::time_t now = std::time(nullptr);
        std::tm tm {};
        localtime_r(&now, &tm);
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &tm);
        // The name is the folder, a local-time stamp to the second, a random number and Extension.
        name = dir + stamp + std::to_string(TempRandomNumber()) + Extension;
        // Creating the file is what makes the name ours.
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0) {
            ::close(fd);
            // The name is recorded only once its file exists, and the empty file stays on disk.
            RecordRunTempFile(name);
            return name;
        }
        // Only a name already taken is retried. Any other error stops at once and returns the last
        // name without a file, as happens after kMaxNameAttempts.
        if (errno != EEXIST)
            break;
    }
    return name;
}

TTempFiles::~TTempFiles()
{
    // Each added path is unlinked on destruction, and failures such as a file already gone are
    // ignored.
    for (const std::string& f : files_)
        ::unlink(f.c_str());
}

std::string TTempFiles::Add(const std::string& file)
{
    files_.push_back(file);
    // Returning the path lets a new name be wrapped inline.
    return file;
}

std::string FileNameWithoutExt(const std::string& path)
{
    auto slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // The dot is searched only in the last path part, so "dir.d/file" stays "file", while
    // ".profile" gives empty text.
    auto dot = name.rfind('.');
    if (dot == std::string::npos)
        return name;
    return name.substr(0, dot);
}

std::string PathWithoutExt(const std::string& path)
{
    auto slash = path.rfind('/');
    // The folder part is kept, so "a/b.tar.gz" gives "a/b.tar".
    std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    return dir + FileNameWithoutExt(path);
}

void SaveTextToFile(const std::string& fileName, const std::string& text)
{
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    // Each line, the last included, ends in CR LF, and the UTF-8 text is converted to ANSI before
    // the atomic write.
    for (const auto& line : SplitToStringList(text, "\r\n")) {
        out += line;
        out += "\r\n";
    }
    if (!WriteFileAtomically(fileName, Utf8ToAnsi(out)))
        throw EDorvikError("Cannot create file \"" + fileName + "\"");
}

bool WriteStringToFile(const std::string& text, const std::string& fileName)
{
    return WriteFileAtomically(fileName, Utf8ToAnsi(text));
}

bool CopyFileChecked(const std::string& source, const std::string& dest)
{
    // Streamed, so a file of any size copies in little memory; the copy
    // appears whole under its name or not at all.
    std::FILE* in = std::fopen(source.c_str(), "rb");
    if (!in)
        return false;
    TSafeFileWriter out(dest);
    bool ok = out.IsOpen();
    std::vector<char> buf(1 << 16);
    while (ok) {
        const std::size_t n = std::fread(buf.data(), 1, buf.size(), in);
        if (n > 0 && !out.Write(std::string_view(buf.data(), n)))
            ok = false;
        // A short read means end of file or an error, and ferror tells the two apart.
        if (n < buf.size()) {
            ok = ok && !std::ferror(in);
            break;
        }
    }
    std::fclose(in);
    // Commit runs only when every block was read and written, so a failed copy leaves dest as it
    // was.
    if (!ok || !out.Commit())
        return false;
    struct stat st {};
    return ::stat(dest.c_str(), &st) == 0;
}

bool OpenFolderInExplorer(const std::string& dir)
{
    struct stat st {};
    if (dir.empty() || ::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    // Only results above 32 count as success.
    return ShellOpen(dir) > 32;
}

void SleepMs(int milliseconds)
{
    // Zero and negative durations return at once.
    if (milliseconds > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

double DaysToSeconds(double days)
{
    return days * 86400.0;
}

std::vector<std::string> SplitTextLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // CR, LF and CR LF each end a line, so "a\r\nb\n\nc" gives a, b, an empty line and c. A
        // final line break adds no empty line.
        if (text[i] == '\r' || text[i] == '\n') {
            lines.push_back(text.substr(start, i - start));
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            start = i + 1;
        }
    }
    if (start < text.size())
        lines.push_back(text.substr(start));
    return lines;
}
