#pragma once
// System variables of the simulated CAD program: stored values with their
// kind, and the read-only ones that the session works out when read.
#include <map>
#include <string>

#include "tools/cadhost/drawing/Drawing.h"

struct TSysVar {
    enum class TKind { Int, Real, Str, Point2, Point3 } kind = TKind::Int;
    long long i = 0;
    double r = 0;
    std::string s;
    TPoint3 p;
    bool readOnly = false;
};

class TSysVars {
public:
    TSysVars();
    bool Has(const std::string& name) const;
    // Nullptr for an unknown name.
    const TSysVar* Find(const std::string& name) const;
    TSysVar* FindMutable(const std::string& name);
    void Define(const std::string& name, TSysVar v);
    // Sets from a text as typed on the command line; false when it does not fit.
    bool SetFromText(const std::string& name, const std::string& text);
    static std::string Upper(std::string s);

private:
    std::map<std::string, TSysVar> vars_;
};

std::string SysVarText(const TSysVar& v);
