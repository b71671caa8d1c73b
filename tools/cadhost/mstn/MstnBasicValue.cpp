/*
 * Builds and converts script values. Each factory sets kind and the matching payload. Num, Lng and
 * Text convert between kinds and throw EBasicError with code 13 (type mismatch) or 6 (overflow).
 * BasicStr prints numbers with a leading sign column, which Text strips again. Clone deep-copies
 * records, and TBArray::At turns a subscript list into one flat slot, throwing code 9 when it is
 * out of range.
 */
#include <cctype>
#include <cmath>
#include <limits>

#include "foundation/Funkcje.h"
#include "foundation/MyUtls.h"
#include "tools/cadhost/mstn/MstnBasic.h"

namespace mstn {

TBValue TBValue::Int(std::int64_t v) {
    TBValue x;
    x.kind = TKind::Int;
    x.i = v;
    return x;
}

TBValue TBValue::Dbl(double v) {
    TBValue x;
    x.kind = TKind::Double;
    x.d = v;
    return x;
}

TBValue TBValue::Str(std::string v) {
    TBValue x;
    x.kind = TKind::String;
    x.s = std::move(v);
    return x;
}

TBValue TBValue::Obj(std::shared_ptr<TBObject> v) {
    TBValue x;
    x.kind = TKind::Object;
    x.o = std::move(v);
    return x;
}

namespace {

// Only text that, after trimming spaces and tabs, holds digits, '.', '+', '-', 'e' or 'E' and at
// least one digit passes, so "12.5e3" is parsed while "1,5", "abc" or a lone "-" fail; a result
// that is not finite is refused too.
bool ParseNumber(const std::string& s, double& out) {
    size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos) return false;
    size_t b = s.find_last_not_of(" \t");
    std::string t = s.substr(a, b - a + 1);
    bool digit = false;
    for (char c : t) {
        if (std::isdigit(static_cast<unsigned char>(c))) digit = true;
        else if (c != '.' && c != '-' && c != '+' && c != 'e' && c != 'E') return false;
    }
    if (!digit) return false;
    out = StrToFloatPoint(t);
    return std::isfinite(out);
}

} // namespace

double TBValue::Num() const {
    switch (kind) {
    case TKind::Empty: return 0;
    case TKind::Int: return static_cast<double>(i);
    case TKind::Double: return d;
    case TKind::String: {
        double v = 0;
        if (!ParseNumber(s, v)) throw EBasicError(13, "Type mismatch");
        return v;
    }
    default: throw EBasicError(13, "Type mismatch");
    }
}

std::int64_t TBValue::Lng() const {
    if (kind == TKind::Int) return i;
    double v = Num();
    // The negated test also rejects NaN, and the limit sits just under the int64 range so the cast
    // cannot overflow.
    if (!(std::fabs(v) < 9.2e18)) throw EBasicError(6, "Overflow");
    return static_cast<std::int64_t>(std::nearbyint(v));  // half to even
}

std::string TBValue::Text() const {
    switch (kind) {
    case TKind::Empty: return "";
    case TKind::String: return s;
    case TKind::Int:
    case TKind::Double: {
        std::string t = BasicStr(*this);
        // BasicStr pads non-negative numbers with a space where the sign would go; Text drops it,
        // so 5 gives "5" while -5 stays "-5".
        return t[0] == ' ' ? t.substr(1) : t;
    }
    default: throw EBasicError(13, "Type mismatch");
    }
}

TBValue TBValue::Clone() const {
    TBValue c = *this;
    if (kind == TKind::Record) {
        // Only records get their own TBRecord with each field cloned in turn; other kinds keep
        // what the plain copy gives them.
        c.r = std::make_shared<TBRecord>(*r);
        for (auto& f : c.r->fields) f.second = f.second.Clone();
    }
    return c;
}

// Linear search; the caller passes the name already in lower case, and a missing field gives
// nullptr.
TBValue* TBRecord::Field(const std::string& lowerName) {
    for (auto& f : fields)
        if (f.first == lowerName) return &f.second;
    return nullptr;
}

TBValue* TBArray::At(const std::vector<std::int64_t>& index) {
    if (index.size() != bounds.size()) throw EBasicError(9, "Subscript out of range");
    size_t flat = 0;
    for (size_t k = 0; k < bounds.size(); ++k) {
        auto [lo, hi] = bounds[k];
        if (index[k] < lo || index[k] > hi) throw EBasicError(9, "Subscript out of range");
        // Row-major flattening: with bounds (1..3, 0..4) the subscript (2, 3) gives (2-1)*5 + 3 =
        // 8.
        flat = flat * static_cast<size_t>(hi - lo + 1) + static_cast<size_t>(index[k] - lo);
    }
    return &items[flat];
}

std::string BasicStr(const TBValue& v) {
    if (v.kind == TBValue::TKind::Int || v.kind == TBValue::TKind::Empty)
        return v.i < 0 ? std::to_string(v.i) : " " + std::to_string(v.i);
    double d = v.Num();
    std::string t = FloatToStrGeneral(d, '.');
    // "0.5" is ".5"; exponents have a sign and two digits ("1E-07").
    bool neg = !t.empty() && t[0] == '-';
    std::string body = neg ? t.substr(1) : t;
    // So -0.25 prints as "-.25".
    if (body.size() > 1 && body[0] == '0' && body[1] == '.') body.erase(0, 1);
    if (size_t e = body.find('E'); e != std::string::npos) {
        std::string mant = body.substr(0, e), ex = body.substr(e + 1);
        char sign = '+';
        if (!ex.empty() && (ex[0] == '-' || ex[0] == '+')) {
            sign = ex[0];
            ex.erase(0, 1);
        }
        if (ex.size() < 2) ex.insert(0, 2 - ex.size(), '0');
        body = mant + "E" + sign + ex;
    }
    // Zero, or text reduced to nothing, prints as " 0" with the sign column.
    if (body == "0" || body.empty()) return " 0";
    return (neg ? "-" : " ") + body;
}

// Adds the trailing space printed after a number.
std::string BasicNumberText(const TBValue& v) { return BasicStr(v) + " "; }

} // namespace mstn
