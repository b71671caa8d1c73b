/*
 * Reads a profile INI file into a TCadProfile and answers fault lookups on it. FindProfileFile
 * turns a bare name into a path. LoadProfile reads and checks the sections, throwing EProfileError
 * at the first bad value, and stores variables and faults under upper-cased keys, which is what
 * FaultFor and FaultForObject search for. ParseFault turns one [Faults] value into a kind and a
 * count. MaterializeProgramFile runs on a loaded profile: when a program file date is set, it
 * writes a file under the temporary folder, dates it, and points fullName and path at it.
 */
#include "tools/cadhost/session/Profile.h"

#include <cstdlib>
#include <strings.h>
#include <cstdio>
#include <ctime>
#include <sys/stat.h>
#include <utime.h>

#include "foundation/MyUtls.h"

#include "foundation/IniFile.h"
#include "foundation/SafeFile.h"
#include "tools/cadhost/drawing/DrawingIo.h"

namespace {

std::string Upper(std::string s)
{
    // Goes through unsigned char because toupper is undefined for negative char values, which
    // bytes above 127 give where char is signed.
    for (char& c : s)
        c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return s;
}

std::vector<std::string> List(const std::string& s)
{
    std::vector<std::string> out;
    std::string cur;
    // The appended comma flushes the last field, so " a, ,b " gives {"a", "b"}: only spaces are
    // trimmed (tabs stay), and fields that are empty or all spaces are dropped.
    for (char c : s + ",") {
        if (c == ',') {
            size_t b = cur.find_first_not_of(' '), e = cur.find_last_not_of(' ');
            if (b != std::string::npos)
                out.push_back(cur.substr(b, e - b + 1));
            cur.clear();
        } else {
            cur += c;
        }
    }
    return out;
}

bool FileExists(const std::string& p)
{
    struct stat st{};
    // Only regular files count, so a directory named like a profile is passed over in the search.
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

TFault ParseFault(const std::string& key, const std::string& v)
{
    TFault f;
    // The value is matched in lower case, so "RAISE 2" is accepted; the key and the original value
    // are kept only for error messages.
    std::string t = v;
    for (char& c : t)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    // "raise [N]", "late [N]": N, when given, at least 1; 0 without it.
    auto optionalCount = [&](const std::string& word) {
        long long n = 0;
        const std::string rest = t.substr(word.size());
        // No text after the word leaves the count at 0; any text must parse as an integer of at
        // least 1, so "raise 0" throws.
        if (!rest.empty() && (!ParseInt(rest, n) || n < 1))
            throw EProfileError("profile: fault \"" + key + "=" + v + "\": " + word + " takes a count");
        return static_cast<int>(n);
    };
    // Kinds are told apart by prefix, except "ignore", which must match exactly.
    if (t.rfind("raise", 0) == 0) {
        f.kind = TFault::TKind::Raise;
        f.count = optionalCount("raise");
    } else if (t == "ignore") {
        f.kind = TFault::TKind::Ignore;
    } else if (t.rfind("late", 0) == 0) {
        f.kind = TFault::TKind::Late;
        f.count = optionalCount("late");
    } else if (t.rfind("stop", 0) == 0) {
        f.kind = TFault::TKind::Stop;
        f.count = optionalCount("stop");
        // Unlike raise and late, stop needs an explicit count, so a bare "stop" is rejected here
        // after optionalCount accepted it.
        if (f.count == 0)
            throw EProfileError("profile: fault \"" + key + "=" + v + "\": stop takes a count");
    } else if (t.rfind("busy", 0) == 0) {
        f.kind = TFault::TKind::Busy;
        // busy has its own parser: with no count it means one busy call.
        long long n = 1;
        std::string rest = t.substr(4);
        if (!rest.empty() && !ParseInt(rest, n))
            throw EProfileError("profile: fault \"" + key + "=" + v + "\": busy takes a count");
        f.count = static_cast<int>(n);
    } else {
        throw EProfileError("profile: fault \"" + key + "=" + v + "\" is none of raise [N], ignore, busy N, late [N], stop N");
    }
    return f;
}

TFault TCadProfile::FaultFor(const std::string& member, const std::string& access) const
{
    // Fault keys were upper-cased at load, so upper-casing the query makes the match ignore case.
    // For member "Visible" and access "put" the keys "VISIBLE:PUT" and then "VISIBLE" are tried.
    auto it = faults.find(Upper(member + ":" + access));
    if (it != faults.end())
        return it->second;
    it = faults.find(Upper(member));
    if (it != faults.end())
        return it->second;
    // No entry gives a default TFault, kind None with count 0.
    return {};
}

TFault TCadProfile::FaultForObject(const std::string& object, const std::string& member,
                                   const std::string& access) const
{
    // Search order is "Obj.Member:access", "Obj.Member", "Member:access", "Member", so a bare
    // object-qualified key beats an unqualified access-specific one.
    TFault f = FaultFor(object + "." + member, access);
    return f.kind == TFault::TKind::None ? FaultFor(member, access) : f;
}

std::string FindProfileFile(const std::string& nameOrFile, const std::string& exeDir)
{
    // A path containing '/' or ending in ".ini" (any case) is returned unchecked; the length test
    // keeps a name of just ".ini" a search name.
    if (nameOrFile.find('/') != std::string::npos ||
        (nameOrFile.size() > 4 && strcasecmp(nameOrFile.c_str() + nameOrFile.size() - 4, ".ini") == 0))
        return nameOrFile;
    std::vector<std::string> dirs;
    if (!exeDir.empty())
        dirs.push_back(exeDir + "/cadhost-profiles");
    // The environment directory is only searched when the variable is set and not empty; the first
    // directory holding NAME.ini wins.
    if (const char* env = std::getenv("CADHOST_PROFILE_DIR"); env && *env)
        dirs.push_back(env);
    dirs.push_back(CADHOST_PROFILE_DIR);
    for (const auto& d : dirs)
        if (FileExists(d + "/" + nameOrFile + ".ini"))
            return d + "/" + nameOrFile + ".ini";
    throw EProfileError("profile \"" + nameOrFile + "\" not found");
}

const std::vector<std::string>& AllFamilies()
{
    // A function-local static, built on the first call and shared by every later call.
    static const std::vector<std::string> all = {"AutoCAD", "IntelliCAD", "MicroStation", "TurboCAD", "DesignCAD", "Corel"};
    return all;
}

// True only for the first two entries of AllFamilies, compared with exact case, which
// LoadProfile's canonical spelling makes reliable.
bool IsAcadFamily(const TCadProfile& p) { return p.family == "AutoCAD" || p.family == "IntelliCAD"; }

TCadProfile LoadProfile(const std::string& file, const std::vector<std::string>& families)
{
    std::string bytes;
    if (!ReadFileBytes(file, bytes))
        throw EProfileError("cannot read the profile \"" + file + "\"");
    // A NUL byte marks a binary file; it is rejected before the INI reader sees it.
    if (bytes.find('\0') != std::string::npos)
        throw EProfileError("profile \"" + file + "\" is not a text file");
    TIniFile ini(file);
    if (!ini.SectionExists("Product"))
        throw EProfileError("profile \"" + file + "\" has no [Product] section");
    TCadProfile p;
    size_t slash = file.rfind('/');
    // The profile name is the file name minus its last four characters, so "dir/demo.ini" gives
    // "demo".
    p.profileName = file.substr(slash == std::string::npos ? 0 : slash + 1);
    if (p.profileName.size() > 4)
        p.profileName.resize(p.profileName.size() - 4);
    auto need = [&](const char* key) {
        std::string v = ini.ReadString("Product", key, "");
        // An empty value counts as missing, so a required key written with nothing after "=" is
        // rejected too.
        if (v.empty())
            throw EProfileError("profile \"" + file + "\": [Product] " + key + " is missing");
        return v;
    };
    auto integer = [&](const char* section, const char* key, int def) {
        std::string v = ini.ReadString(section, key, "");
        // A missing or empty key yields the default; anything else must parse as an integer and is
        // then narrowed to int.
        if (v.empty())
            return def;
        long long n = 0;
        if (!ParseInt(v, n))
            throw EProfileError("profile \"" + file + "\": [" + section + "] " + key + " is not a number: " + v);
        return static_cast<int>(n);
    };
    auto flag = [&](const char* section, const char* key, bool def) {
        int v = integer(section, key, def ? 1 : 0);
        // Only 0 and 1 are accepted, so "2" or "yes" throws rather than counting as true.
        if (v != 0 && v != 1)
            throw EProfileError("profile \"" + file + "\": [" + section + "] " + key + " must be 0 or 1");
        return v == 1;
    };
    auto choice = [&](const char* section, const char* key, const std::string& def,
                      std::initializer_list<const char*> allowed) {
        // The default also goes through the allowed list; the returned text is the list's
        // spelling, so "QUEUED" comes back as "queued".
        std::string v = ini.ReadString(section, key, def);
        for (const char* a : allowed)
            if (strcasecmp(v.c_str(), a) == 0)
                return std::string(a);
        throw EProfileError("profile \"" + file + "\": [" + section + "] " + key + " = \"" + v + "\" is not allowed");
    };
    p.family = ini.ReadString("Product", "Family", "");
    bool known = false;
    // Matching ignores case and stores the list's spelling; an empty or missing Family matches
    // nothing and throws.
    for (const auto& f : families)
        if (strcasecmp(f.c_str(), p.family.c_str()) == 0) {
            p.family = f;
            known = true;
        }
    if (!known)
        throw EProfileError("profile \"" + file + "\": [Product] Family = \"" + p.family + "\" is not allowed");
    p.name = need("Name");
    if (p.family == "MicroStation") {
        p.generation = integer("MicroStation", "Generation", 8);
        // Accepts 7, 8 and any value from 10 up; 9 and anything below 7 are rejected.
        if (p.generation != 7 && p.generation != 8 && p.generation < 10)
            throw EProfileError("profile \"" + file + "\": [MicroStation] Generation must be 7, 8 or 10 and later");
        p.msProduct = integer("MicroStation", "Product", 2);
        // From generation 10 on, basic is false and, because of the short-circuit, the Basic key
        // is not read or checked at all.
        p.basic = p.generation < 10 && flag("MicroStation", "Basic", true);
        p.objectModel = flag("MicroStation", "ObjectModel", true);
        p.queuedKeyIns = flag("MicroStation", "QueuedKeyIns", false);
        p.ignoredMacros = integer("MicroStation", "IgnoredMacros", 0);
        p.refusedMacrosFrom = integer("MicroStation", "RefusedMacrosFrom", 0);
        if (std::string v = ini.ReadString("MicroStation", "UnitFactor", ""); !v.empty()) {
            char* end = nullptr;
            p.unitFactor = std::strtod(v.c_str(), &end);
            // The whole text must be a number, and !(x > 0) also rejects NaN; "2.5x" fails on the
            // leftover character.
            if (*end != '\0' || !(p.unitFactor > 0))
                throw EProfileError("profile \"" + file + "\": [MicroStation] UnitFactor must be a number above 0: " + v);
        }
        p.textNodeMoveFails = flag("MicroStation", "TextNodeMoveFails", false);
    }
    // The TwoD key is read and checked only for its own family; for others it stays false whatever
    // the file says.
    p.designCad2d = p.family == "DesignCAD" && flag("DesignCAD", "TwoD", false);
    p.version = need("Version");
    p.fullName = ini.ReadString("Product", "FullName", "");
    p.path = ini.ReadString("Product", "Path", "");
    p.programFileDate = ini.ReadString("Product", "ProgramFileDate", "");
    p.caption = need("Caption");
    p.windowClass = ini.ReadString("Product", "WindowClass", "");
    p.progIds = List(need("ProgIDs"));
    p.ddeServices = List(ini.ReadString("Product", "DdeServices", ""));
    p.classFactories = List(ini.ReadString("Product", "ClassFactories", ""));
    p.onCreate = choice("Product", "OnCreate", "object", {"object", "raise", "hang"});
    p.documentFolder = ini.ReadString("Product", "DocumentFolder", "");
    // Unlike flag, any nonzero integer counts as true here.
    p.pointObjects = integer("Behaviour", "PointObjects", 0) != 0;
    p.modelSpaceIndexBase = integer("Behaviour", "ModelSpaceIndexBase", 0);
    if (p.modelSpaceIndexBase != 0 && p.modelSpaceIndexBase != 1)
        throw EProfileError("profile \"" + file + "\": ModelSpaceIndexBase must be 0 or 1");
    p.vba = choice("Behaviour", "Vba", "none", {"installed", "blocked", "none"});
    p.vbaProjectKind = choice("Behaviour", "VbaProjectKind", "DVB", {"DVB", "ZVB", "VBI"});
    // The default depends on family: 1 for the first family, 0 for the others.
    p.secureLoad = integer("Behaviour", "SecureLoad", p.family == "AutoCAD" ? 1 : 0);
    p.trustedPathsWritable = integer("Behaviour", "TrustedPathsWritable", 1) != 0;
    const std::string sendCommand = choice("Behaviour", "SendCommand", "immediate", {"immediate", "queued", "idle"});
    // "queued" sets only queuedSendCommand; "idle" sets both fields, so idle is a kind of queued
    // sending.
    p.queuedSendCommand = sendCommand != "immediate";
    p.idleSendCommand = sendCommand == "idle";
    p.cmdActiveBusyReads = integer("Behaviour", "CmdActiveBusyReads", 0);
    p.lateAnswerMs = integer("Behaviour", "LateAnswerMs", 2000);
    p.cmdActiveAnswers = List(ini.ReadString("Behaviour", "CmdActiveAnswers", ""));
    // Entries are checked to be integers or "fail" (any case) but are stored as text.
    for (const auto& a : p.cmdActiveAnswers) {
        long long n = 0;
        if (strcasecmp(a.c_str(), "fail") != 0 && !ParseInt(a, n))
            throw EProfileError("profile \"" + file + "\": CmdActiveAnswers takes integers and fail: " + a);
    }
    p.setVariableRefuses = List(ini.ReadString("Behaviour", "SetVariableRefuses", ""));
    for (const auto& t : p.setVariableRefuses)
        if (strcasecmp(t.c_str(), "Integer") != 0 && strcasecmp(t.c_str(), "Double") != 0 &&
            strcasecmp(t.c_str(), "String") != 0)
            throw EProfileError("profile \"" + file + "\": SetVariableRefuses takes Integer, Double, String: " + t);
    p.lisp = choice("Behaviour", "Lisp", "prompt", {"prompt", "lsp-command", "lisp-command", "none"});
    p.runCommand = integer("Behaviour", "RunCommand", p.family == "IntelliCAD" ? 1 : 0) != 0;
    p.evaluateLisp = integer("Behaviour", "EvaluateLispExpression", p.family == "IntelliCAD" ? 1 : 0) != 0;
    // Keys are upper-cased and lines without '=' are passed over; two lines whose keys differ only
    // in case end as one entry, the later one read.
    for (const auto& line : ini.ReadSectionValues("Variables")) {
        size_t eq = line.find('=');
        if (eq != std::string::npos)
            p.variables[Upper(line.substr(0, eq))] = line.substr(eq + 1);
    }
    for (const auto& line : ini.ReadSectionValues("Faults")) {
        size_t eq = line.find('=');
        if (eq == std::string::npos)
            throw EProfileError("profile \"" + file + "\": [Faults] line without \"=\": " + line);
        std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        // Keys are stored upper-cased for FaultFor; ParseFault gets the key as written so its
        // messages show it.
        p.faults[Upper(key)] = ParseFault(key, value);
    }
    return p;
}

void MaterializeProgramFile(TCadProfile& p)
{
    if (p.programFileDate.empty())
        return;
    int y = 0, m = 0, d = 0;
    // Only the shape and the month and day ranges are checked; sscanf accepts any year.
    if (std::sscanf(p.programFileDate.c_str(), "%d-%d-%d", &y, &m, &d) != 3 || m < 1 || m > 12 || d < 1 || d > 31)
        throw EProfileError("profile: ProgramFileDate must be YYYY-MM-DD: " + p.programFileDate);
    std::string base = p.fullName;
    // Only the last component of fullName is kept, split at '/' or '\\'; with no usable name, name
    // plus ".exe" is used.
    size_t s = base.find_last_of("/\\");
    if (s != std::string::npos)
        base = base.substr(s + 1);
    if (base.empty())
        base = p.name + ".exe";
    std::string dir = GetTempDir() + "cadhost-programs";
    ::mkdir(dir.c_str(), 0700);
    dir += "/" + p.profileName;
    ::mkdir(dir.c_str(), 0700);
    std::string file = dir + "/" + base;
    if (!WriteFileAtomically(file, "cadhost stand-in program file\n"))
        throw EProfileError("cannot make the stand-in program file " + file);
    struct tm t{};
    t.tm_year = y - 1900;
    t.tm_mon = m - 1;
    t.tm_mday = d;
    // Noon UTC keeps the local calendar day unchanged for time-zone offsets within twelve hours
    // either way.
    t.tm_hour = 12;
    struct utimbuf times{};
    times.actime = times.modtime = timegm(&t);
    ::utime(file.c_str(), &times);
    // Callers that read fullName and path after this call see the written file and its directory.
    p.fullName = file;
    p.path = dir;
}
