/*
 * Keeps the simulated CAD program's system variables in one map keyed by upper-cased name, so
 * lookups, definitions and sets ignore case. The constructor seeds the table through small
 * builders that fix each entry's kind and read-only flag. SetFromText parses command-line text
 * according to the stored kind of the variable it finds. SysVarText formats a value back, with
 * points as comma-separated numbers.
 */
#include "tools/cadhost/acad/SysVars.h"

#include "tools/cadhost/drawing/DrawingIo.h"

namespace {

// Each builder fills only the field that matches the kind it sets; the other fields keep their
// member defaults.
TSysVar I(long long v, bool ro = false)
{
    TSysVar s;
    s.kind = TSysVar::TKind::Int;
    s.i = v;
    s.readOnly = ro;
    return s;
}
TSysVar R(double v, bool ro = false)
{
    TSysVar s;
    s.kind = TSysVar::TKind::Real;
    s.r = v;
    s.readOnly = ro;
    return s;
}
TSysVar S(const std::string& v, bool ro = false)
{
    TSysVar s;
    s.kind = TSysVar::TKind::Str;
    s.s = v;
    s.readOnly = ro;
    return s;
}
TSysVar P(TSysVar::TKind k, TPoint3 p, bool ro = false)
{
    TSysVar s;
    s.kind = k;
    s.p = p;
    s.readOnly = ro;
    return s;
}

} // namespace

// The cast to unsigned char keeps toupper defined for bytes above 127.
std::string TSysVars::Upper(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return s;
}

TSysVars::TSysVars()
{
    Define("CMDACTIVE", I(0, true));
    Define("CMDECHO", I(1));
    Define("SECURELOAD", I(1));
    Define("TRUSTEDPATHS", S(""));
    // The minimum starts at 1e20 and the maximum at -1e20, so the pair is inverted, with min above
    // max.
    Define("EXTMIN", P(TSysVar::TKind::Point3, {1e20, 1e20, 1e20}, true));
    Define("EXTMAX", P(TSysVar::TKind::Point3, {-1e20, -1e20, -1e20}, true));
    Define("VIEWCTR", P(TSysVar::TKind::Point3, {0, 0, 0}, true));
    Define("VIEWSIZE", R(100, true));
    Define("SCREENSIZE", P(TSysVar::TKind::Point2, {1600, 900, 0}, true));
    Define("AUNITS", I(0));
    Define("AUPREC", I(0));
    Define("LUNITS", I(2));
    Define("LUPREC", I(4));
    Define("OSMODE", I(0));
    Define("CLAYER", S("0"));
    Define("DWGNAME", S("Drawing1.dwg", true));
    Define("DWGPREFIX", S("", true));
    Define("ACADVER", S("", true));
    Define("FILEDIA", I(1));
    Define("PICKFIRST", I(1));
    Define("LASTPROMPT", S("", true));
}

bool TSysVars::Has(const std::string& name) const { return vars_.count(Upper(name)) != 0; }

const TSysVar* TSysVars::Find(const std::string& name) const
{
    auto it = vars_.find(Upper(name));
    return it == vars_.end() ? nullptr : &it->second;
}

TSysVar* TSysVars::FindMutable(const std::string& name)
{
    auto it = vars_.find(Upper(name));
    return it == vars_.end() ? nullptr : &it->second;
}

// Assigns through the map, so a second definition in any case, say "clayer", replaces the "CLAYER"
// entry.
void TSysVars::Define(const std::string& name, TSysVar v) { vars_[Upper(name)] = v; }

bool TSysVars::SetFromText(const std::string& name, const std::string& text)
{
    TSysVar* v = FindMutable(name);
    if (!v)
        return false;
    switch (v->kind) {
    case TSysVar::TKind::Int: {
        // Parsed into a local first, so a failed parse leaves the stored integer as it was.
        long long n = 0;
        if (!ParseInt(text, n))
            return false;
        v->i = n;
        return true;
    }
    case TSysVar::TKind::Real: return ParseNumber(text, v->r);
    case TSysVar::TKind::Str: v->s = text; return true;
    // Point2 and Point3 take the same path. For "3,4,5", c1 = 1 and c2 = 3, so x reads "3", y
    // reads the one character "4" and z reads "5". For "3,4", only x and y are parsed. Text with
    // no comma fails.
    default: {
        TPoint3 p;
        std::string t = text;
        size_t c1 = t.find(',');
        if (c1 == std::string::npos || !ParseNumber(t.substr(0, c1), p.x))
            return false;
        size_t c2 = t.find(',', c1 + 1);
        if (!ParseNumber(t.substr(c1 + 1, c2 == std::string::npos ? std::string::npos : c2 - c1 - 1), p.y))
            return false;
        if (c2 != std::string::npos && !ParseNumber(t.substr(c2 + 1), p.z))
            return false;
        v->p = p;
        return true;
    }
    }
}

std::string SysVarText(const TSysVar& v)
{
    switch (v.kind) {
    case TSysVar::TKind::Int: return std::to_string(v.i);
    case TSysVar::TKind::Real: return NumberText(v.r);
    case TSysVar::TKind::Str: return v.s;
    case TSysVar::TKind::Point2: return NumberText(v.p.x) + "," + NumberText(v.p.y);
    case TSysVar::TKind::Point3: return NumberText(v.p.x) + "," + NumberText(v.p.y) + "," + NumberText(v.p.z);
    }
    return "";
}
