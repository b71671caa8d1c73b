// The English language file against the sources: every message key that
// the code looks up has an English text with the same format arguments,
// and the file itself is whole (no empty, duplicate or Polish texts).
#include "foundation/IniFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The source tree: DORVIK_TEST_DATA is <root>/tests/app/data.
fs::path SourceRoot()
{
    return fs::path(DORVIK_TEST_DATA).parent_path().parent_path().parent_path();
}

std::string EnglishFile()
{
    return (SourceRoot() / "resources" / "English.lng").string();
}

std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool IsIdentChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

void SkipSpace(const std::string& s, std::size_t& i)
{
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n'))
        ++i;
}

// One string literal at i (escapes kept as the compiler reads them for
// the few the messages use); false when there is none.
bool ReadLiteral(const std::string& s, std::size_t& i, std::string& out)
{
    if (i >= s.size() || s[i] != '"')
        return false;
    for (++i; i < s.size() && s[i] != '"'; ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) {
            ++i;
            out += s[i] == 'n' ? '\n' : s[i] == 'r' ? '\r' : s[i] == 't' ? '\t' : s[i];
        } else {
            out += s[i];
        }
    }
    if (i >= s.size())
        return false;
    ++i;
    return true;
}

// Adjacent literals joined, as the compiler joins them.
bool ReadLiterals(const std::string& s, std::size_t& i, std::string& out)
{
    bool any = false;
    for (;;) {
        SkipSpace(s, i);
        std::size_t at = i;
        std::string part;
        if (!ReadLiteral(s, at, part))
            return any;
        out += part;
        i = at;
        any = true;
    }
}

std::size_t LineOf(const std::string& s, std::size_t pos)
{
    return 1 + std::count(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(pos), '\n');
}

// Positions just after "name(" where name stands as a whole word.
std::vector<std::size_t> CallsOf(const std::string& text, const std::string& name)
{
    std::vector<std::size_t> calls;
    for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1)) {
        if (at > 0 && IsIdentChar(text[at - 1]))
            continue;
        // Not in a line comment.
        const std::size_t newline = text.rfind('\n', at);
        const std::size_t lineStart = newline == std::string::npos ? 0 : newline;
        if (text.substr(lineStart, at - lineStart).find("//") != std::string::npos)
            continue;
        std::size_t i = at + name.size();
        SkipSpace(text, i);
        if (i < text.size() && text[i] == '(')
            calls.push_back(i + 1);
    }
    return calls;
}

struct TLookup {
    std::string key;
    std::string polish;  // empty when the default is not a literal
    std::string where;   // file:line
};

struct TSourceFile {
    std::string name;  // relative to the root
    std::string text;
};

std::vector<TSourceFile> SourceFiles()
{
    std::vector<TSourceFile> files;
    for (const char* dir : {"app", "engine", "foundation", "cadlink", "inhost", "platform"}) {
        const fs::path base = SourceRoot() / dir;
        if (!fs::is_directory(base))
            continue;
        for (const auto& e : fs::recursive_directory_iterator(base)) {
            const std::string ext = e.path().extension().string();
            if (e.is_regular_file() && (ext == ".cpp" || ext == ".h"))
                files.push_back({fs::relative(e.path(), SourceRoot()).generic_string(),
                                 ReadAll(e.path())});
        }
    }
    std::sort(files.begin(), files.end(),
              [](const TSourceFile& a, const TSourceFile& b) { return a.name < b.name; });
    return files;
}

// The function whose body holds pos, for the project's layout (the body's
// "{" alone at the start of a line after the parameter list): its name and
// the name of its first parameter; empty when not found.
std::pair<std::string, std::string> EnclosingFunction(const std::string& text, std::size_t pos)
{
    std::size_t brace = text.rfind("\n{", pos);
    if (brace == std::string::npos)
        return {};
    // The last ")" before it closes the parameter list ("const" may follow).
    const std::size_t close = text.rfind(')', brace);
    if (close == std::string::npos)
        return {};
    int depth = 0;
    std::size_t open = close;
    for (;; --open) {
        if (text[open] == ')')
            ++depth;
        else if (text[open] == '(' && --depth == 0)
            break;
        if (open == 0)
            return {};
    }
    std::size_t end = open;
    while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\t'))
        --end;
    std::size_t begin = end;
    while (begin > 0 && IsIdentChar(text[begin - 1]))
        --begin;
    std::string params = text.substr(open + 1, close - open - 1);
    params = params.substr(0, params.find(','));
    std::size_t last = params.find_last_not_of(" \t\r\n");
    std::string first;
    if (last != std::string::npos) {
        std::size_t start = last + 1;
        while (start > 0 && IsIdentChar(params[start - 1]))
            --start;
        first = params.substr(start, last + 1 - start);
    }
    return {text.substr(begin, end - begin), first};
}

struct TScan {
    std::vector<TLookup> lookups;
    std::set<std::string> forwarders;
    std::vector<std::string> unreadable;  // lookups whose key the scan cannot see
};

// Every lookup through GetTranslatedMessage, TranslateUserMessage2 and the
// small helpers that pass their first parameter on to them as the key.
TScan ScanSources()
{
    const std::vector<TSourceFile> files = SourceFiles();
    TScan scan;
    scan.forwarders = {"GetTranslatedMessage", "TranslateUserMessage2"};
    // Helpers first: a call with a parameter as its key inside a function
    // makes that function a lookup too.
    for (bool grew = true; grew;) {
        grew = false;
        for (const TSourceFile& f : files) {
            for (const std::string& name : std::set<std::string>(scan.forwarders)) {
                for (std::size_t i : CallsOf(f.text, name)) {
                    SkipSpace(f.text, i);
                    if (i < f.text.size() && (f.text[i] == '"' || f.text[i] == ')'))
                        continue;
                    std::size_t end = i;
                    while (end < f.text.size() && IsIdentChar(f.text[end]))
                        ++end;
                    const std::string arg = f.text.substr(i, end - i);
                    std::size_t after = end;
                    SkipSpace(f.text, after);
                    // A declaration ("const std::string& key") is not a call.
                    if (arg.empty() || after >= f.text.size() || f.text[after] != ',' ||
                        arg == "const")
                        continue;
                    const auto [function, first] = EnclosingFunction(f.text, i);
                    if (!function.empty() && first == arg) {
                        grew |= scan.forwarders.insert(function).second;
                    }
                }
            }
        }
    }
    for (const TSourceFile& f : files) {
        for (const std::string& name : scan.forwarders) {
            for (std::size_t i : CallsOf(f.text, name)) {
                SkipSpace(f.text, i);
                const std::string where = f.name + ":" + std::to_string(LineOf(f.text, i));
                TLookup lookup;
                lookup.where = where;
                std::size_t at = i;
                if (!ReadLiterals(f.text, at, lookup.key)) {
                    // A parameter inside a helper is fine; anything else
                    // hides its key from the translator's check.
                    std::size_t end = i;
                    while (end < f.text.size() && IsIdentChar(f.text[end]))
                        ++end;
                    const std::string arg = f.text.substr(i, end - i);
                    if (arg.empty() || arg == "const" || f.text[i] == ')')
                        continue;
                    const auto [function, first] = EnclosingFunction(f.text, i);
                    if (!(scan.forwarders.count(function) && first == arg))
                        scan.unreadable.push_back(where + " " + name + "(" + arg);
                    continue;
                }
                SkipSpace(f.text, at);
                if (at >= f.text.size() || f.text[at] != ',')
                    continue;
                ++at;
                ReadLiterals(f.text, at, lookup.polish);
                scan.lookups.push_back(lookup);
            }
        }
    }
    return scan;
}

const TScan& Scan()
{
    static const TScan scan = ScanSources();
    return scan;
}

// The "%s"/"%d" arguments of a message in order ("%%" is a percent sign).
std::string FormatArguments(const std::string& text)
{
    std::string args;
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '%')
            continue;
        if (text[i + 1] == 's' || text[i + 1] == 'd')
            args += text.substr(i, 2);
        ++i;
    }
    return args;
}

const char* const kMissing = "\x01missing";

// A key as the reader compares it: trimmed, without regard to case.
std::string FoldedKey(const std::string& key)
{
    const std::size_t first = key.find_first_not_of(" \t");
    if (first == std::string::npos)
        return std::string();
    std::string k = key.substr(first, key.find_last_not_of(" \t") + 1 - first);
    for (char& c : k)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return k;
}

bool IsBlank(const std::string& s)
{
    return s.find_first_not_of(" \t") == std::string::npos;
}

} // namespace

TEST(EnglishLanguageFile, ScanFindsLookupsThroughEveryKindOfCall)
{
    // A scan that finds nothing would pass every check below.
    struct TCase {
        const char* key;
        const char* file;
    };
    const TCase cases[] = {
        {"msgTaskNotSavedWarning", "app/DorvikTask.cpp"},  // direct call
        {"msgTooManyCp", "app/DorvikSetup.cpp"},
        {"msgDxfNotReadable", "app/DxfTransform.cpp"},     // helper raising an error
        {"msgCancel", "foundation/gui/NvDialogs.cpp"},
        {"ProjectionsMsg2", "engine/ProjList.cpp"},
    };
    for (const TCase& c : cases) {
        const bool found =
            std::any_of(Scan().lookups.begin(), Scan().lookups.end(), [&](const TLookup& l) {
                return l.key == c.key && l.where.rfind(c.file, 0) == 0;
            });
        EXPECT_TRUE(found) << c.key << " in " << c.file;
    }
}

TEST(EnglishLanguageFile, EveryLookupNamesItsKeyInTheSource)
{
    for (const std::string& call : Scan().unreadable)
        ADD_FAILURE() << "key not written at the call, so its translation cannot be checked: "
                      << call;
}

TEST(EnglishLanguageFile, EveryLookedUpKeyHasAnEnglishText)
{
    const TIniFile lng(EnglishFile());
    for (const TLookup& l : Scan().lookups) {
        const std::string text = lng.ReadString("Messages", l.key, kMissing);
        EXPECT_NE(text, kMissing) << "\"" << l.key << "\" (" << l.where << ") is not in English.lng";
        EXPECT_FALSE(IsBlank(text)) << "\"" << l.key << "\" is empty in English.lng";
    }
}

TEST(EnglishLanguageFile, EnglishTextsTakeTheSameArgumentsAsThePolish)
{
    // Arguments are filled in order: a lost or extra "%s" drops a file name
    // or a number from the message.
    const TIniFile lng(EnglishFile());
    for (const TLookup& l : Scan().lookups) {
        if (l.polish.empty())
            continue;
        const std::string text = lng.ReadString("Messages", l.key, kMissing);
        if (text == kMissing)
            continue;
        EXPECT_EQ(FormatArguments(text), FormatArguments(l.polish))
            << "\"" << l.key << "\" (" << l.where << "): " << text;
    }
}

TEST(EnglishLanguageFile, NoEntryIsEmptyDuplicatedOrPolish)
{
    const TIniFile lng(EnglishFile());
    const std::string polishOnly[] = {"ą", "ć", "ę", "ł", "ń", "ó", "ś", "ź", "ż",
                                      "Ą", "Ć", "Ę", "Ł", "Ń", "Ó", "Ś", "Ź", "Ż"};
    for (const char* section : {"Translations", "Messages"}) {
        const std::vector<std::string> lines = lng.ReadSectionValues(section);
        EXPECT_FALSE(lines.empty()) << section;
        std::map<std::string, int> seen;
        for (const std::string& line : lines) {
            const std::size_t eq = line.find('=');
            ASSERT_NE(eq, std::string::npos) << section << ": " << line;
            const std::string key = FoldedKey(line.substr(0, eq));
            const std::string value = line.substr(eq + 1);
            // A second line of a key is never read.
            EXPECT_EQ(++seen[key], 1) << section << ": " << key << " is given twice";
            EXPECT_FALSE(IsBlank(value)) << section << ": " << key << " has no text";
            for (const std::string& letter : polishOnly)
                EXPECT_EQ(value.find(letter), std::string::npos)
                    << section << ": " << key << " is still Polish: " << value;
        }
    }
}

TEST(EnglishLanguageFile, KeepsItsEncodingAndLineEnds)
{
    // Without a byte-order mark the reader takes the file as Windows-1250,
    // which would garble any UTF-8 text in it.
    const std::string bytes = ReadAll(EnglishFile());
    ASSERT_GE(bytes.size(), 3u);
    EXPECT_EQ(bytes.substr(0, 3), "\xEF\xBB\xBF");
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\n') {
            ASSERT_TRUE(i > 0 && bytes[i - 1] == '\r') << "bare line feed at byte " << i;
        }
    }
    EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
}
