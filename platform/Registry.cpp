/*
 * Keeps a tree of keys and typed values in one text file per root, read whole into a TStore and,
 * for each change, rewritten whole. Readers call Load and search the in-memory copy without a
 * lock. Writers go through ChangeStore, which takes an exclusive flock on a separate lock file,
 * loads the store and lets a lambda edit it; the lambda's changed flag decides whether SaveStore
 * writes a temporary file and renames it over the store. Key paths pass through NormaliseKey
 * before any lookup, and all name matching goes through the ASCII case-insensitive SameName. Keys
 * sit in a flat vector in file order, and parents are implied by path prefixes, so a key exists
 * when it or any descendant is stored.
 */
#include "platform/Registry.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* kStoreFile = "registry.txt";
// The lock is taken on this separate file, not on the store. SaveStore replaces the store by
// rename, so a lock held on the old store's descriptor would not exclude a writer that opens the
// new one. The lock file is created on the first change and never removed.
constexpr const char* kLockFile = "registry.lock";
// Written as the first line of every saved store. ParseStore skips it as a ';' comment line and
// checks no version.
constexpr const char* kHeader = "; Dorvik registry store 1";

struct TNamedValue {
    std::string name;
    TRegValue value;
};

// The tree is implicit: a key's parents are the keys whose paths prefix its path up to a backslash
// (see IsBelow).
struct TKey {
    std::string path; // normalised, original case
    std::vector<TNamedValue> values;
};

// Keys are kept in file order, which is also creation order because new keys are appended. Lookups
// are linear.
struct TStore {
    std::vector<TKey> keys;
};

// Lowers ASCII only, without depending on the C locale. Bytes from 0x80 up are left as they are,
// so non-ASCII names must match byte for byte.
char Lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

bool SameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i]))
            return false;
    return true;
}

// "a\b" is below "a" (case-insensitive).
bool IsBelow(std::string_view path, std::string_view parent)
{
    // The empty path is the root, so every non-empty path is below it.
    if (parent.empty())
        return !path.empty();
    // The separator check stops "ab" from counting as below "a". For example, path "A\x" under
    // parent "a" gives true.
    return path.size() > parent.size() && path[parent.size()] == '\\'
        && SameName(path.substr(0, parent.size()), parent);
}

// Splits on both backslash and slash and rejoins the non-empty segments with single backslashes,
// so "/a//B\" becomes "a\B". A string made only of separators becomes empty, which is the root.
// Case is kept; comparison is left to SameName.
std::string NormaliseKey(const std::string& key)
{
    std::string out;
    std::size_t i = 0;
    while (i < key.size()) {
        while (i < key.size() && (key[i] == '\\' || key[i] == '/'))
            ++i;
        std::size_t start = i;
        while (i < key.size() && key[i] != '\\' && key[i] != '/')
            ++i;
        if (i > start) {
            if (!out.empty())
                out += '\\';
            out.append(key, start, i - start);
        }
    }
    return out;
}

// An unset variable and an empty one both give an empty string, so callers treat both as unset.
std::string EnvOr(const char* name)
{
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

std::string RootFolder(TRegRoot root)
{
    if (root == TRegRoot::CurrentUser) {
        // A non-empty override folder is used as it is, without the registry subfolders appended.
        std::string dir = EnvOr("DORVIK_REGISTRY_USER");
        if (!dir.empty())
            return dir;
        dir = EnvOr("XDG_CONFIG_HOME");
        // A relative XDG_CONFIG_HOME is ignored. If HOME is also unset, the result starts at
        // "/.config".
        if (dir.empty() || dir[0] != '/')
            dir = EnvOr("HOME") + "/.config";
        return dir + "/Norvel/Registry";
    }
    std::string dir = EnvOr("DORVIK_REGISTRY_MACHINE");
    if (!dir.empty())
        return dir;
    const std::string dirs = EnvOr("XDG_DATA_DIRS");
    std::size_t start = 0;
    // Takes the first absolute entry of the colon-separated list and skips empty and relative
    // ones. The <= bound lets a trailing empty entry be examined. With an empty list the loop runs
    // once and finds nothing.
    while (start <= dirs.size()) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        std::string first = dirs.substr(start, end - start);
        if (!first.empty() && first[0] == '/') {
            dir = first;
            break;
        }
        start = end + 1;
    }
    if (dir.empty())
        dir = "/usr/local/share";
    return dir + "/Norvel/Registry";
}

// --- text form -------------------------------------------------------------

void AppendQuoted(std::string& out, std::string_view s)
{
    // Reverses TLineReader::Quoted. Backslash, quote and control bytes are escaped; control bytes
    // other than newline, CR and tab become \x with two lowercase hex digits, so 0x1b gives \x1b.
    // Bytes from 0x80 up pass through unchanged, so UTF-8 stays readable.
    static const char hex[] = "0123456789abcdef";
    out += '"';
    for (unsigned char c : s) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20 || c == 0x7f) {
                out += "\\x";
                out += hex[c >> 4];
                out += hex[c & 15];
            } else {
                out += char(c);
            }
        }
    }
    out += '"';
}

// Accepts both letter cases. -1 marks a character that is not hex.
int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = Lower(c);
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// A cursor over one line, held as a string_view, so the line's text must outlive the reader. Every
// method skips leading blanks first.
class TLineReader {
public:
    explicit TLineReader(std::string_view line) : s_(line) {}

    void SkipSpaces()
    {
        while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t'))
            ++pos_;
    }
    // A word ends at a blank or at an opening quote, so sz"name" reads as the word sz followed by
    // a quoted string. Returns false when nothing is left.
    bool Word(std::string& word)
    {
        SkipSpaces();
        std::size_t start = pos_;
        while (pos_ < s_.size() && s_[pos_] != ' ' && s_[pos_] != '\t' && s_[pos_] != '"')
            ++pos_;
        word.assign(s_.substr(start, pos_ - start));
        return !word.empty();
    }
    // Returns false for a missing opening quote, an unknown escape, a \x without two hex digits,
    // or a line that ends before the closing quote. out may then hold a partial result.
    bool Quoted(std::string& out)
    {
        SkipSpaces();
        if (pos_ >= s_.size() || s_[pos_] != '"')
            return false;
        ++pos_;
        out.clear();
        while (pos_ < s_.size()) {
            char c = s_[pos_++];
            if (c == '"')
                return true;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (pos_ >= s_.size())
                return false;
            char e = s_[pos_++];
            switch (e) {
            case '\\': out += '\\'; break;
            case '"': out += '"'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'x': {
                if (pos_ + 2 > s_.size())
                    return false;
                int hi = HexDigit(s_[pos_]), lo = HexDigit(s_[pos_ + 1]);
                if (hi < 0 || lo < 0)
                    return false;
                out += char(hi * 16 + lo);
                pos_ += 2;
                break;
            }
            default: return false;
            }
        }
        return false;
    }
    bool AtEnd()
    {
        SkipSpaces();
        return pos_ >= s_.size();
    }

private:
    std::string_view s_;
    std::size_t pos_ = 0;
};

// Rejects an odd length and any non-hex character. An empty string yields empty bytes, and "0aff"
// gives the two bytes 0x0a and 0xff.
bool ParseHex(const std::string& text, std::string& bytes)
{
    if (text.size() % 2)
        return false;
    bytes.clear();
    for (std::size_t i = 0; i < text.size(); i += 2) {
        int hi = HexDigit(text[i]), lo = HexDigit(text[i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        bytes += char(hi * 16 + lo);
    }
    return true;
}

// path must already be normalised, because stored paths are.
TKey* FindKey(TStore& store, const std::string& path)
{
    for (auto& k : store.keys)
        if (SameName(k.path, path))
            return &k;
    return nullptr;
}

TNamedValue* FindValue(TKey& key, const std::string& name)
{
    for (auto& v : key.values)
        if (SameName(v.name, name))
            return &v;
    return nullptr;
}

// An existing name keeps its stored case and position and only takes the new value. A new name is
// appended, which keeps names in creation order.
void SetValue(TKey& key, const std::string& name, const TRegValue& value)
{
    if (TNamedValue* v = FindValue(key, name))
        v->value = value;
    else
        key.values.push_back({name, value});
}

// Returns a reference into store.keys, which stays valid only until the next key is appended.
TKey& AddKey(TStore& store, const std::string& path)
{
    if (TKey* k = FindKey(store, path))
        return *k;
    store.keys.push_back({path, {}});
    return store.keys.back();
}

// Reads line by line with LF or CRLF endings. Blank lines, lines beginning with ';' or '#',
// unknown words and malformed lines are skipped without failing. A key line sets the current key
// and merges with an earlier line of the same path. A later value line with a duplicate name
// overwrites the earlier value.
void ParseStore(std::string_view text, TStore& store)
{
    TKey* current = nullptr;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        TLineReader r(line);
        std::string word, name, data;
        // AtEnd is checked first, so line.front() is read only on a non-empty line.
        if (r.AtEnd() || line.front() == ';' || line.front() == '#' || !r.Word(word))
            continue;
        if (word == "key") {
            if (r.Quoted(name) && r.AtEnd())
                current = &AddKey(store, NormaliseKey(name));
            else
                current = nullptr; // values of an unreadable key line are dropped with it
            continue;
        }
        // Value lines before the first valid key line are dropped.
        if (!current || !r.Quoted(name))
            continue;
        TRegValue value;
        if (word == "sz") {
            if (!r.Quoted(data) || !r.AtEnd())
                continue;
            value = TRegValue::FromString(data);
        } else if (word == "dword") {
            if (!r.Word(data) || !r.AtEnd())
                continue;
            std::uint32_t v = 0;
            // from_chars accepts no sign, and numbers above 4294967295 fail with
            // result_out_of_range. The ptr check rejects trailing characters such as "12x".
            auto res = std::from_chars(data.data(), data.data() + data.size(), v);
            if (res.ec != std::errc() || res.ptr != data.data() + data.size())
                continue;
            value = TRegValue::FromDWord(v);
        } else if (word == "binary") {
            std::string bytes;
            if (!r.Quoted(data) || !r.AtEnd() || !ParseHex(data, bytes))
                continue;
            value = TRegValue::FromBinary(bytes);
        } else {
            continue;
        }
        // current is still valid here because no key has been added since it was set.
        SetValue(*current, name, value);
    }
}

// Writes exactly the forms ParseStore reads: the header, then each key line followed by its
// values, all in stored order. Binary data becomes a quoted run of lowercase hex, two digits per
// byte.
std::string FormatStore(const TStore& store)
{
    static const char hex[] = "0123456789abcdef";
    std::string out = kHeader;
    out += '\n';
    for (const auto& k : store.keys) {
        out += "key ";
        AppendQuoted(out, k.path);
        out += '\n';
        for (const auto& v : k.values) {
            switch (v.value.type) {
            case TRegValueType::String:
                out += "sz ";
                AppendQuoted(out, v.name);
                out += ' ';
                AppendQuoted(out, v.value.text);
                break;
            case TRegValueType::DWord: {
                out += "dword ";
                AppendQuoted(out, v.name);
                // 16 bytes hold the longest uint32 in decimal, which has ten digits.
                char buf[16];
                auto res = std::to_chars(buf, buf + sizeof buf, v.value.dword);
                out += ' ';
                out.append(buf, res.ptr);
                break;
            }
            case TRegValueType::Binary: {
                out += "binary ";
                AppendQuoted(out, v.name);
                std::string h;
                for (unsigned char c : v.value.bytes) {
                    h += hex[c >> 4];
                    h += hex[c & 15];
                }
                out += ' ';
                AppendQuoted(out, h);
                break;
            }
            }
            out += '\n';
        }
    }
    return out;
}

// --- files -----------------------------------------------------------------

// False when the store exists but cannot be read; a missing store is empty.
bool LoadStore(const std::string& path, TStore& store)
{
    // The store is reset first, so a failed load leaves it empty instead of holding old keys.
    store = TStore();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // Only a missing file counts as an empty store. A permission error or any other open failure
    // is reported as false.
    if (fd < 0)
        return errno == ENOENT;
    std::string text;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ::close(fd);
            return false;
        }
        if (n == 0)
            break;
        text.append(buf, size_t(n));
    }
    ::close(fd);
    ParseStore(text, store);
    return true;
}

// Works like mkdir -p: it creates each prefix that ends before a slash, then dir itself, and parts
// that already exist are accepted. For "/a/b" it tries "/a" and then "/a/b". mode applies only to
// newly made folders, and the final stat makes a path that exists as a non-folder fail.
bool MakeFolders(const std::string& dir, mode_t mode)
{
    if (dir.empty())
        return false;
    std::string part;
    std::size_t pos = 0;
    while (pos != std::string::npos) {
        pos = dir.find('/', pos + 1);
        part = dir.substr(0, pos);
        if (part.empty())
            continue;
        if (::mkdir(part.c_str(), mode) != 0 && errno != EEXIST)
            return false;
    }
    struct stat st;
    return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Loops because write may take only part of the text. EINTR is retried; any other error fails.
bool WriteAll(int fd, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += size_t(n);
    }
    return true;
}

bool SaveStore(const std::string& dir, const std::string& path, const TStore& store,
               mode_t newMode)
{
    // The temporary file is made in the same folder, so rename stays on one file system and
    // replaces the store in one step. Readers see the old file or the new one, never a partial
    // one.
    std::string tmpl = dir + "/.registry.txt.XXXXXX";
    int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    // An existing store keeps its permission bits; only a new one gets newMode. fchmod is needed
    // because mkostemp creates the file as 0600.
    mode_t mode = ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : newMode;
    // fsync runs before rename so the renamed file already has its contents on disk. && stops at
    // the first step that fails.
    bool ok = WriteAll(fd, FormatStore(store)) && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
    // close is always called, and a failed close also counts as failure.
    ok = (::close(fd) == 0) && ok;
    if (ok)
        ok = ::rename(tmpl.c_str(), path.c_str()) == 0;
    if (!ok) {
        ::unlink(tmpl.c_str());
        return false;
    }
    // Syncing the folder makes the rename itself durable. A failure here is ignored because the
    // store is already in place.
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

// Runs change(store) under the store's lock and saves when it reports a change.
template <class F>
bool ChangeStore(TRegRoot root, F change)
{
    // A per-user folder is private (0700, files 0600), while machine-wide folders and files are
    // readable by others.
    const std::string dir = RootFolder(root);
    const bool user = root == TRegRoot::CurrentUser;
    if (!MakeFolders(dir, user ? 0700 : 0755))
        return false;
    const std::string lockPath = dir + "/" + kLockFile;
    int lock = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, user ? 0600 : 0644);
    if (lock < 0)
        return false;
    // Blocks until other writers finish, retrying on EINTR.
    while (::flock(lock, LOCK_EX) != 0) {
        if (errno != EINTR) {
            ::close(lock);
            return false;
        }
    }
    const std::string path = dir + "/" + kStoreFile;
    TStore store;
    // A store that exists but cannot be read aborts the change, so it is never overwritten with an
    // empty one.
    bool ok = LoadStore(path, store);
    if (ok) {
        bool changed = false;
        // The lock is held across load, change and save, so concurrent writers never lose each
        // other's edits.
        ok = change(store, changed);
        if (ok && changed)
            ok = SaveStore(dir, path, store, user ? 0600 : 0644);
    }
    ::close(lock); // releases the lock
    return ok;
}

// Reads without the lock and relies on SaveStore's rename for a consistent snapshot.
bool Load(TRegRoot root, TStore& store)
{
    return LoadStore(RegistryStorePath(root), store);
}

// A key exists when it is stored itself or when any descendant is stored. The empty path, the
// root, always exists.
bool KeyExistsIn(const TStore& store, const std::string& path)
{
    if (path.empty())
        return true;
    for (const auto& k : store.keys)
        if (SameName(k.path, path) || IsBelow(k.path, path))
            return true;
    return false;
}

// Adds the key and its parents; sets changed when something was added.
TKey& EnsureKey(TStore& store, const std::string& path, bool& changed)
{
    // Walks each backslash in path so that missing ancestors are added first: for "a\b\c" it
    // checks "a" and "a\b" before "a\b\c".
    std::size_t pos = 0;
    while ((pos = path.find('\\', pos)) != std::string::npos) {
        std::string parent = path.substr(0, pos);
        if (!FindKey(store, parent)) {
            AddKey(store, parent);
            changed = true;
        }
        ++pos;
    }
    // Looked up again after the additions, because appending may have moved the keys in memory.
    if (TKey* k = FindKey(store, path))
        return *k;
    changed = true;
    return AddKey(store, path);
}

} // namespace

TRegValue TRegValue::FromString(std::string s)
{
    TRegValue v;
    v.type = TRegValueType::String;
    v.text = std::move(s);
    return v;
}

TRegValue TRegValue::FromDWord(std::uint32_t d)
{
    TRegValue v;
    v.type = TRegValueType::DWord;
    v.dword = d;
    return v;
}

TRegValue TRegValue::FromBinary(std::string b)
{
    TRegValue v;
    v.type = TRegValueType::Binary;
    v.bytes = std::move(b);
    return v;
}

std::size_t TRegValue::DataSize() const
{
    switch (type) {
    case TRegValueType::DWord: return 4;
    case TRegValueType::Binary: return bytes.size();
    case TRegValueType::String: break;
    }
    // UTF-16 units of the UTF-8 text, plus the terminating zero.
    std::size_t units = 1;
    // Counts one UTF-16 unit for each UTF-8 lead byte and two for lead bytes from 0xF0 up, which
    // start four-byte sequences; continuation bytes (10xxxxxx) are skipped. "é" (two bytes) gives
    // 1 + 1 = 2 units, so 4 bytes, and an empty string gives 2.
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if ((c & 0xC0) == 0x80)
            continue;
        units += (c >= 0xF0) ? 2 : 1;
    }
    return units * 2;
}

std::string RegistryStorePath(TRegRoot root)
{
    return RootFolder(root) + "/" + kStoreFile;
}

// Returns false both for a missing key and for an unreadable store.
bool RegistryKeyExists(TRegRoot root, const std::string& key)
{
    TStore store;
    return Load(root, store) && KeyExistsIn(store, NormaliseKey(key));
}

bool RegistryCreateKey(TRegRoot root, const std::string& key)
{
    const std::string path = NormaliseKey(key);
    // With an empty path the folder and lock file are still made and the store is loaded, so the
    // result still tells whether the store is usable. Nothing is saved in that case.
    return ChangeStore(root, [&](TStore& store, bool& changed) {
        if (!path.empty())
            EnsureKey(store, path, changed);
        return true;
    });
}

bool RegistryReadValue(TRegRoot root, const std::string& key, const std::string& name,
                       TRegValue& value)
{
    TStore store;
    if (!Load(root, store))
        return false;
    TKey* k = FindKey(store, NormaliseKey(key));
    if (!k)
        return false;
    TNamedValue* v = FindValue(*k, name);
    if (!v)
        return false;
    value = v->value;
    return true;
}

bool RegistryWriteValue(TRegRoot root, const std::string& key, const std::string& name,
                        const TRegValue& value)
{
    const std::string path = NormaliseKey(key);
    return ChangeStore(root, [&](TStore& store, bool& changed) {
        TKey& k = EnsureKey(store, path, changed);
        TNamedValue* v = FindValue(k, name);
        // A value equal to the stored one on every field leaves the file unwritten, unless
        // EnsureKey had to add the key. The same name with another type is replaced.
        if (v && v->value.type == value.type && v->value.text == value.text
            && v->value.dword == value.dword && v->value.bytes == value.bytes)
            return true;
        SetValue(k, name, value);
        changed = true;
        return true;
    });
}

bool RegistryDeleteValue(TRegRoot root, const std::string& key, const std::string& name)
{
    const std::string path = NormaliseKey(key);
    bool deleted = false;
    bool ok = ChangeStore(root, [&](TStore& store, bool& changed) {
        TKey* k = FindKey(store, path);
        if (!k)
            return true;
        // Erases only the first match and stops before the erased iterator would be advanced.
        // SetValue keeps names unique within a key.
        for (auto it = k->values.begin(); it != k->values.end(); ++it)
            if (SameName(it->name, name)) {
                k->values.erase(it);
                changed = deleted = true;
                break;
            }
        return true;
    });
    return ok && deleted;
}

bool RegistryDeleteKey(TRegRoot root, const std::string& key)
{
    const std::string path = NormaliseKey(key);
    // The root cannot be deleted.
    if (path.empty())
        return false;
    bool deleted = false;
    bool ok = ChangeStore(root, [&](TStore& store, bool& changed) {
        auto& keys = store.keys;
        // erase returns the next iterator, so the loop advances only when nothing was removed.
        // deleted is set even when only descendants of the key were stored.
        for (auto it = keys.begin(); it != keys.end();) {
            if (SameName(it->path, path) || IsBelow(it->path, path)) {
                it = keys.erase(it);
                changed = deleted = true;
            } else {
                ++it;
            }
        }
        return true;
    });
    return ok && deleted;
}

// A missing key and an unreadable store both give an empty list.
std::vector<std::string> RegistryValueNames(TRegRoot root, const std::string& key)
{
    std::vector<std::string> names;
    TStore store;
    if (!Load(root, store))
        return names;
    if (TKey* k = FindKey(store, NormaliseKey(key)))
        for (const auto& v : k->values)
            names.push_back(v.name);
    return names;
}

std::vector<std::string> RegistrySubKeyNames(TRegRoot root, const std::string& key)
{
    std::vector<std::string> names;
    TStore store;
    if (!Load(root, store))
        return names;
    const std::string path = NormaliseKey(key);
    for (const auto& k : store.keys) {
        // With an empty path every key passes, so the root lists its top-level names.
        if (!IsBelow(k.path, path))
            continue;
        // Each descendant contributes its first segment below path: for path "a", stored "a\B\c"
        // gives "B". Duplicates are dropped case-insensitively, keeping the case of the first one
        // met in store order.
        std::string rest = path.empty() ? k.path : k.path.substr(path.size() + 1);
        std::string child = rest.substr(0, rest.find('\\'));
        bool seen = false;
        for (const auto& n : names)
            seen = seen || SameName(n, child);
        if (!seen)
            names.push_back(child);
    }
    return names;
}
