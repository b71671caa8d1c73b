/*
 * Reads and edits INI files line by line with no cache. Each public call loads the whole file into
 * a Document of Line records and finds sections and keys by case-folded name. Writes edit that
 * line list and store it back through Save. Lines keep their original bytes and endings, so only
 * the edited lines change on disk. Names are decoded to UTF-8 while parsing, values only when read
 * through ValueOf. FindSection takes the first header with a matching name and ends its range at
 * the next header, so keys under a later header of the same name are not seen by lookups or
 * writes.
 */
#include "foundation/IniFile.h"

#include "foundation/Encoding.h"
#include "foundation/Errors.h"
#include "foundation/SafeFile.h"

#include <charconv>
#include <climits>

namespace {

// Lower-cases ASCII and the Latin letters of U+00C0..U+017F (Polish ones
// included), so names compare without regard to case in any locale.
std::string FoldCase(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            // Only 'A'..'Z' change among single bytes, and every byte stays one byte.
            out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : static_cast<char>(c);
            ++i;
            continue;
        }
        if ((c & 0xE0) == 0xC0 && i + 1 < s.size() &&
            (static_cast<unsigned char>(s[i + 1]) & 0xC0) == 0x80) {
            // A two-byte sequence is decoded to its code point so letters above U+007F can be
            // lowered.
            unsigned cp = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(s[i + 1]) & 0x3Fu);
            // Latin-1 capitals U+00C0..U+00DE, except the multiplication sign U+00D7, lie 32 below
            // their small letters (U+00C9 to U+00E9). In U+0100..U+0137 and U+014A..U+0177
            // capitals are even, so setting bit 0 lowers them (U+0104 to U+0105). In
            // U+0139..U+0148 and U+0179..U+017E capitals are odd, so adding the low bit lowers
            // them (U+0141 to U+0142). U+0178 maps to U+00FF.
            if (cp >= 0xC0 && cp <= 0xDE && cp != 0xD7)
                cp += 0x20;
            else if ((cp >= 0x100 && cp <= 0x137) || (cp >= 0x14A && cp <= 0x177))
                cp |= 1u;
            else if ((cp >= 0x139 && cp <= 0x148) || (cp >= 0x179 && cp <= 0x17E))
                cp += (cp & 1u);
            else if (cp == 0x178)
                cp = 0xFF;
            // Every result is below U+0800, so it is re-encoded in two bytes and the folded text
            // keeps the input's byte length.
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
            i += 2;
            continue;
        }
        // Lead bytes of longer sequences, stray continuation bytes and ill-formed pairs are copied
        // unchanged, one byte at a time.
        out += static_cast<char>(c);
        ++i;
    }
    return out;
}

// name equals want (already folded) without regard to case.
bool SameName(const std::string& name, const std::string& want)
{
    // Folding keeps the length in bytes.
    if (name.size() != want.size())
        return false;
    // Pure ASCII names take the loop below, which lowers and compares byte by byte without
    // building a folded copy.
    bool ascii = true;
    for (char c : name)
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii = false;
            break;
        }
    if (!ascii)
        return FoldCase(name) == want;
    for (size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
        if (c != want[i])
            return false;
    }
    return true;
}

std::string Trim(std::string_view s)
{
    size_t b = 0, e = s.size();
    // Only spaces and tabs count as blanks here.
    while (b < e && (s[b] == ' ' || s[b] == '\t'))
        ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t'))
        --e;
    return std::string(s.substr(b, e - b));
}

enum class LineKind { Other, Section, Key };

// One physical line of the file. Save writes raw followed by ending, so a line that is not
// replaced is written back byte for byte.
struct Line {
    std::string raw;     // bytes as in the file (ANSI or UTF-8), without line end
    std::string ending;  // "\r\n", "\n" or "" for the last line
    LineKind kind = LineKind::Other;
    std::string name;    // section or key name (UTF-8)
    std::string value;   // key value as read, in the encoding of raw
};

// The whole file as lines, plus the encoding it was read in, which Save uses again when writing.
struct Document {
    TTextEncoding encoding = TTextEncoding::Ansi;
    std::vector<Line> lines;
};

// Parsed on the raw bytes: the marks are ASCII in every encoding held
// here, and only names are decoded (values when they are read).
void ParseLine(Line& line, TTextEncoding encoding)
{
    // Blank lines, lines starting with ';' after blanks, and lines with neither a leading '[' nor
    // any '=' stay Other and are kept only for writing back.
    std::string t = Trim(line.raw);
    line.kind = LineKind::Other;
    if (t.empty() || t[0] == ';')
        return;
    if (t[0] == '[') {
        auto close = t.find(']');
        line.kind = LineKind::Section;
        // A header without ']' takes the rest of the line as its name, so "[abc" names section
        // "abc". Text after ']' is ignored.
        line.name = Trim(t.substr(1, close == std::string::npos ? std::string::npos : close - 1));
        if (encoding == TTextEncoding::Ansi)
            line.name = AnsiToUtf8(line.name);
        return;
    }
    // The first '=' splits name from value, so "a=b=c" is key "a" with value "b=c".
    auto eq = t.find('=');
    if (eq == std::string::npos)
        return;
    line.kind = LineKind::Key;
    line.name = Trim(t.substr(0, eq));
    if (encoding == TTextEncoding::Ansi)
        line.name = AnsiToUtf8(line.name);
    std::string v = Trim(t.substr(eq + 1));
    // One pair of equal quote marks around the whole value is removed. Mixed marks, or a single
    // quote character on its own, are kept as they are.
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.substr(1, v.size() - 2);
    line.value = v;
}

// A file that cannot be read yields an empty ANSI document. Reads then return their defaults, and
// a write starts from no lines.
Document Load(const std::string& fileName)
{
    Document doc;
    std::string bytes;
    if (!ReadFileBytes(fileName, bytes))
        return doc;
    doc.encoding = DetectTextEncoding(bytes);
    std::string text;
    switch (doc.encoding) {
    case TTextEncoding::Ansi:
        text = std::move(bytes);
        break;
    case TTextEncoding::Utf8Bom:
        // The three byte-order-mark bytes are dropped here, and Save puts them back.
        text = bytes.substr(3);
        break;
    default:
        // Other encodings are decoded to UTF-8 by DecodeText here and re-encoded by EncodeText in
        // Save.
        text = DecodeText(bytes);
        break;
    }
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        Line line;
        // The last line has no LF and gets an empty ending. Text ending in LF therefore yields no
        // extra empty line.
        if (nl == std::string::npos) {
            line.raw = text.substr(pos);
            pos = text.size();
        } else {
            size_t end = nl;
            // A CR just before the LF belongs to the ending, so files with CR LF and files with LF
            // both write back as they were.
            if (end > pos && text[end - 1] == '\r') {
                --end;
                line.ending = "\r\n";
            } else {
                line.ending = "\n";
            }
            line.raw = text.substr(pos, end - pos);
            pos = nl + 1;
        }
        ParseLine(line, doc.encoding);
        doc.lines.push_back(std::move(line));
    }
    return doc;
}

void Save(const std::string& fileName, const Document& doc)
{
    // Lines are joined exactly as held, so unchanged lines keep their bytes and endings.
    std::string text;
    for (const auto& l : doc.lines) {
        text += l.raw;
        text += l.ending;
    }
    std::string bytes;
    switch (doc.encoding) {
    case TTextEncoding::Ansi:
        bytes = std::move(text);
        break;
    case TTextEncoding::Utf8Bom:
        bytes = "\xEF\xBB\xBF" + text;
        break;
    default:
        bytes = EncodeText(text, doc.encoding);
        break;
    }
    if (!WriteFileAtomically(fileName, bytes))
        throw EDorvikError("Unable to write to " + fileName);
}

// Builds a line from UTF-8 text in the document's encoding with a CR LF ending. The line is parsed
// so that its kind and name match those of loaded lines.
Line MakeLine(const std::string& utf8, TTextEncoding encoding)
{
    Line line;
    line.raw = encoding == TTextEncoding::Ansi ? Utf8ToAnsi(utf8) : utf8;
    line.ending = "\r\n";
    ParseLine(line, encoding);
    return line;
}

// Index of the first header of the section, or -1; end receives the index
// after its last line.
long FindSection(const Document& doc, const std::string& section, size_t& end)
{
    // The wanted name is trimmed and folded once, and SameName compares each header's name against
    // it.
    std::string want = FoldCase(Trim(section));
    for (size_t i = 0; i < doc.lines.size(); ++i) {
        if (doc.lines[i].kind == LineKind::Section && SameName(doc.lines[i].name, want)) {
            end = i + 1;
            // The section runs to the next header of any name, or to the end of the file, so its
            // lines are i+1..end-1.
            while (end < doc.lines.size() && doc.lines[end].kind != LineKind::Section)
                ++end;
            return static_cast<long>(i);
        }
    }
    end = 0;
    return -1;
}

long FindKey(const Document& doc, size_t begin, size_t end, const std::string& key)
{
    std::string want = FoldCase(Trim(key));
    // Only [begin, end) is searched, and the first matching key wins, so a duplicate key later in
    // the section is never read or written.
    for (size_t i = begin; i < end; ++i)
        if (doc.lines[i].kind == LineKind::Key && SameName(doc.lines[i].name, want))
            return static_cast<long>(i);
    return -1;
}

std::string ValueOf(const Line& line, TTextEncoding encoding)
{
    // ANSI values are converted to UTF-8 only here, when read.
    return encoding == TTextEncoding::Ansi ? AnsiToUtf8(line.value) : line.value;
}

const Line* Lookup(const Document& doc, const std::string& section, const std::string& key)
{
    size_t end = 0;
    long s = FindSection(doc, section, end);
    if (s < 0)
        return nullptr;
    // Keys are searched only after the header, within the first section of that name.
    long k = FindKey(doc, static_cast<size_t>(s) + 1, end, key);
    return k < 0 ? nullptr : &doc.lines[static_cast<size_t>(k)];
}

void CheckOneLine(const std::string& text, const std::string& fileName)
{
    // Text with CR or LF would split into extra lines on the next load, so it is refused with the
    // write error before the file is even read.
    if (text.find_first_of("\r\n") != std::string::npos)
        throw EDorvikError("Unable to write to " + fileName);
}

// Accepts an optional sign followed by decimal digits, or by hexadecimal digits after "0x", "0X"
// or '$'. The whole remaining text must be digits.
bool ParseInteger(const std::string& text, int& result)
{
    std::string_view s = text;
    bool negative = false;
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    int base = 10;
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s.remove_prefix(2);
    } else if (s.size() > 1 && s[0] == '$') {
        base = 16;
        s.remove_prefix(1);
    }
    // A second sign after the prefix, as in "--5" or "0x-5", is refused here, since from_chars
    // would accept a minus of its own.
    if (s.empty() || s[0] == '-' || s[0] == '+')
        return false;
    long long v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v, base);
    if (ec != std::errc() || p != s.data() + s.size())
        return false;
    // The value is held in long long, so negating the digits cannot overflow before the range
    // check below.
    if (negative)
        v = -v;
    // With a 32-bit int, hexadecimal values up to UINT_MAX wrap into int: "0xFFFFFFFF" reads as
    // 4294967295 and becomes -1.
    if (base == 16 && !negative && v > INT_MAX && v <= static_cast<long long>(UINT_MAX))
        v = static_cast<int>(static_cast<unsigned>(v));
    // Decimal text outside the int range fails, as does hexadecimal above UINT_MAX, so the
    // caller's default is used.
    if (v < INT_MIN || v > INT_MAX)
        return false;
    result = static_cast<int>(v);
    return true;
}

} // namespace

TIniFile::TIniFile(std::string fileName) : fileName_(std::move(fileName)) {}

std::string TIniFile::ReadString(const std::string& section, const std::string& key,
                                 const std::string& defaultValue) const
{
    // The file is read anew on each call, so edits made by others show up at once.
    Document doc = Load(fileName_);
    const Line* line = Lookup(doc, section, key);
    return line ? ValueOf(*line, doc.encoding) : defaultValue;
}

void TIniFile::WriteString(const std::string& section, const std::string& key,
                           const std::string& value)
{
    // All three texts are checked before anything is loaded or changed.
    CheckOneLine(section, fileName_);
    CheckOneLine(key, fileName_);
    CheckOneLine(value, fileName_);
    Document doc = Load(fileName_);
    // The key is written trimmed but the value as given, so a value with surrounding blanks or
    // quotes reads back without them.
    std::string keyLine = Trim(key) + "=" + value;
    size_t end = 0;
    long s = FindSection(doc, section, end);
    if (s >= 0) {
        long k = FindKey(doc, static_cast<size_t>(s) + 1, end, key);
        if (k >= 0) {
            Line& line = doc.lines[static_cast<size_t>(k)];
            // The replaced line keeps its old ending, so a last line without a line end stays
            // without one.
            std::string ending = line.ending.empty() ? std::string() : line.ending;
            line = MakeLine(keyLine, doc.encoding);
            line.ending = ending;
        } else {
            // After the last non-blank line of the section.
            size_t at = end;
            // Trailing blank lines of the section stay after the new key, so the spacing before
            // the next header is kept. The walk never moves above the header.
            while (at > static_cast<size_t>(s) + 1 && doc.lines[at - 1].kind == LineKind::Other &&
                   Trim(doc.lines[at - 1].raw).empty())
                --at;
            // A line without an ending (the file's last line) gets CR LF so the inserted key does
            // not run into it.
            if (at > 0 && doc.lines[at - 1].ending.empty())
                doc.lines[at - 1].ending = "\r\n";
            doc.lines.insert(doc.lines.begin() + static_cast<long>(at),
                             MakeLine(keyLine, doc.encoding));
        }
    } else {
        // When the section is missing, a new header and the key go at the end of the file, after
        // the last line is given a line end.
        if (!doc.lines.empty() && doc.lines.back().ending.empty())
            doc.lines.back().ending = "\r\n";
        std::string header = "[";  // appended piecewise: g++ 12 warns on "[" + s + "]"
        header += Trim(section);
        header += ']';
        doc.lines.push_back(MakeLine(header, doc.encoding));
        doc.lines.push_back(MakeLine(keyLine, doc.encoding));
    }
    // Save raises EDorvikError when writing fails, leaving the caller to handle it.
    Save(fileName_, doc);
}

int TIniFile::ReadInteger(const std::string& section, const std::string& key, int defaultValue) const
{
    Document doc = Load(fileName_);
    const Line* line = Lookup(doc, section, key);
    int v = 0;
    // A key that is present but empty or not an integer also gives the default.
    if (line && ParseInteger(ValueOf(*line, doc.encoding), v))
        return v;
    return defaultValue;
}

void TIniFile::WriteInteger(const std::string& section, const std::string& key, int value)
{
    WriteString(section, key, std::to_string(value));
}

bool TIniFile::ReadBool(const std::string& section, const std::string& key, bool defaultValue) const
{
    // The default is passed as 1 or 0, so a missing or unreadable value returns defaultValue
    // itself.
    return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

void TIniFile::WriteBool(const std::string& section, const std::string& key, bool value)
{
    WriteString(section, key, value ? "1" : "0");
}

bool TIniFile::SectionExists(const std::string& section) const
{
    Document doc = Load(fileName_);
    size_t end = 0;
    return FindSection(doc, section, end) >= 0;
}

bool TIniFile::ValueExists(const std::string& section, const std::string& key) const
{
    Document doc = Load(fileName_);
    return Lookup(doc, section, key) != nullptr;
}

std::vector<std::string> TIniFile::ReadSections() const
{
    Document doc = Load(fileName_);
    std::vector<std::string> result;
    std::vector<std::string> folded;
    // Headers of equal folded name are listed once, in the spelling of their first occurrence. The
    // folded names already seen are searched linearly, so the cost grows with the square of the
    // header count.
    for (const auto& l : doc.lines) {
        if (l.kind != LineKind::Section)
            continue;
        std::string f = FoldCase(l.name);
        bool seen = false;
        for (const auto& x : folded)
            if (x == f)
                seen = true;
        if (!seen) {
            folded.push_back(f);
            result.push_back(l.name);
        }
    }
    return result;
}

std::vector<std::string> TIniFile::ReadSection(const std::string& section) const
{
    Document doc = Load(fileName_);
    std::vector<std::string> result;
    size_t end = 0;
    long s = FindSection(doc, section, end);
    if (s < 0)
        return result;
    // Key names are given in UTF-8 as parsed, duplicates included.
    for (size_t i = static_cast<size_t>(s) + 1; i < end; ++i)
        if (doc.lines[i].kind == LineKind::Key)
            result.push_back(doc.lines[i].name);
    return result;
}

std::vector<std::string> TIniFile::ReadSectionValues(const std::string& section) const
{
    Document doc = Load(fileName_);
    std::vector<std::string> result;
    size_t end = 0;
    long s = FindSection(doc, section, end);
    if (s < 0)
        return result;
    for (size_t i = static_cast<size_t>(s) + 1; i < end; ++i)
        if (doc.lines[i].kind == LineKind::Key)
            result.push_back(doc.lines[i].name + "=" + ValueOf(doc.lines[i], doc.encoding));
    return result;
}

void TIniFile::DeleteKey(const std::string& section, const std::string& key)
{
    Document doc = Load(fileName_);
    size_t end = 0;
    long s = FindSection(doc, section, end);
    if (s < 0)
        return;
    long k = FindKey(doc, static_cast<size_t>(s) + 1, end, key);
    if (k < 0)
        return;
    // Only the first matching key line is removed, and nothing is written when the section or key
    // is missing.
    doc.lines.erase(doc.lines.begin() + k);
    Save(fileName_, doc);
}

void TIniFile::EraseSection(const std::string& section)
{
    Document doc = Load(fileName_);
    size_t end = 0;
    long s = FindSection(doc, section, end);
    if (s < 0)
        return;
    // Removes the header and every line up to the next header, comments and blank lines included.
    // A later section of the same name stays.
    doc.lines.erase(doc.lines.begin() + s, doc.lines.begin() + static_cast<long>(end));
    Save(fileName_, doc);
}
