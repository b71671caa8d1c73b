#include "foundation/gui/ValEdit.h"

#include "foundation/FormatSettings.h"
#include "foundation/MyUtls.h"
#include "foundation/gui/FormState.h"

#include <QKeyEvent>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>

namespace {

int formLoading = 0;

bool ReadsAsZero(const std::string& s) { return s.find_first_not_of("-0.") == std::string::npos; }

// Up to 15 significant digits, trailing zeros dropped; exponent form below
// 0.00001 and above 15 integer digits.
std::string FormatGeneral15(long double v) {
    if (std::isnan(v)) return "NAN";
    if (std::isinf(v)) return v < 0 ? "-INF" : "INF";
    if (v == 0) return "0";
    char buf[128];
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, 14);
    const std::string s(buf, res.ptr);
    const std::size_t ePos = s.find('e');
    int exp10 = 0;
    std::from_chars(s.data() + ePos + (s[ePos + 1] == '+' ? 2 : 1), s.data() + s.size(), exp10);
    const bool negative = s[0] == '-';
    std::string digits;
    for (std::size_t i = negative ? 1 : 0; i < ePos; ++i)
        if (s[i] != '.') digits += s[i];
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    std::string out = negative ? "-" : "";
    if (exp10 < -5 || exp10 >= 15) {
        out += digits.substr(0, 1);
        if (digits.size() > 1) out += "." + digits.substr(1);
        out += "E" + std::to_string(exp10);
    } else if (exp10 < 0) {
        out += "0." + std::string(static_cast<std::size_t>(-exp10 - 1), '0') + digits;
    } else {
        const auto intDigits = static_cast<std::size_t>(exp10 + 1);
        if (digits.size() <= intDigits) {
            out += digits + std::string(intDigits - digits.size(), '0');
        } else {
            out += digits.substr(0, intDigits) + "." + digits.substr(intDigits);
        }
    }
    return out;
}

}  // namespace

TValEdit::TFormLoading::TFormLoading() { ++formLoading; }
TValEdit::TFormLoading::~TFormLoading() { --formLoading; }

TValEdit::TValEdit(QWidget* parent) : QLineEdit(parent) { SetControlClass(this, "TValEdit"); }

std::string TValEdit::FormatValue(long double value, int precision) {
    std::string s;
    if (precision < 0) {
        s = FormatGeneral15(value);
        const char sep = DecimalSeparator();
        if (sep != '.') std::replace(s.begin(), s.end(), '.', sep);
    } else if (!std::isfinite(value)) {
        s = FormatGeneral15(value);
    } else {
        char buf[6000];
        auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, std::min(precision, 30));
        s.assign(buf, res.ptr);
        if (res.ec != std::errc()) s = FormatGeneral15(value);
    }
    if (!s.empty() && s[0] == '-' && ReadsAsZero(s)) s.erase(0, 1);
    const std::size_t dot = s.find('.');
    if (dot != std::string::npos) s[dot] = ',';
    return s;
}

void TValEdit::SetPrecision(int precision) {
    fPrecision = precision;
    if (formLoading == 0) Reformat();
}

long double TValEdit::Value() const { return StrToFloatTolerant(text().toStdString()); }

void TValEdit::SetValue(long double value) { setText(QString::fromStdString(FormatValue(value, fPrecision))); }

int TValEdit::RoundValue() const {
    const long double r = std::nearbyint(Value());
    if (std::isnan(r)) return 0;
    if (r >= static_cast<long double>(INT_MAX)) return INT_MAX;
    if (r <= static_cast<long double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(r);
}

void TValEdit::Reformat() { SetValue(Value()); }

void TValEdit::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) Reformat();
    QLineEdit::keyPressEvent(event);
}

void TValEdit::focusOutEvent(QFocusEvent* event) {
    if (OnExit) OnExit();
    Reformat();
    QLineEdit::focusOutEvent(event);
}
