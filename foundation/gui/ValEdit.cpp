/*
 * Shows and reads the field's number. FormatValue renders a value at a precision with a decimal
 * comma, and Value reads the text tolerantly. Reformat writes the field's own value back in that
 * form on Enter, on losing the focus and when Precision changes. A process-wide counter raised by
 * TFormLoading stops the rewrite on Precision changes.
 */
#include "foundation/gui/ValEdit.h"

#include "foundation/FormatSettings.h"
#include "foundation/Funkcje.h"
#include "foundation/MyUtls.h"
#include "foundation/gui/FormState.h"

#include <QKeyEvent>
#include <QRegularExpression>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>

namespace {

// The number of live TFormLoading objects; they may nest, and the rewrite stays off until the
// count is back at zero.
int formLoading = 0;

// True for text made only of '-', '0' and '.', such as "-0.00", so a value that rounds to zero
// loses its minus sign.
bool ReadsAsZero(const std::string& s) { return s.find_first_not_of("-0.") == std::string::npos; }

}  // namespace

TValEdit::TFormLoading::TFormLoading() { ++formLoading; }
TValEdit::TFormLoading::~TFormLoading() { --formLoading; }

TValEdit::TValEdit(QWidget* parent) : QLineEdit(parent) { SetControlClass(this, "TValEdit"); }

std::string TValEdit::FormatValue(long double value, int precision) {
    std::string s;
    if (precision < 0) {
        // The general form uses a point, which is then swapped for the locale's separator; the
        // comma step below acts only where a point is left.
        s = FloatToStrGeneral(value, '.');
        const char sep = DecimalSeparator();
        if (sep != '.') std::replace(s.begin(), s.end(), '.', sep);
    } else if (!std::isfinite(value)) {
        s = FloatToStrGeneral(value, '.');
    } else {
        // Big enough for the fixed form of the largest long double (about 4933 integer digits)
        // plus 30 decimals.
        char buf[6000];
        auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, std::min(precision, 30));
        s.assign(buf, res.ptr);
        if (res.ec != std::errc()) s = FloatToStrGeneral(value, '.');
    }
    if (!s.empty() && s[0] == '-' && ReadsAsZero(s)) s.erase(0, 1);
    const std::size_t dot = s.find('.');
    // For example, 3.14159 at precision 2 gives "3.14", then "3,14".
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
    // Rounds in the current rounding mode; in the default mode 2.5 gives 2 and 3.5 gives 4.
    const long double r = std::nearbyint(Value());
    if (std::isnan(r)) return 0;
    if (r >= static_cast<long double>(INT_MAX)) return INT_MAX;
    if (r <= static_cast<long double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(r);
}

// A text without a digit holds no number, one beyond the range no finite
// one: it stays, so that a reader can tell it from 0 or from a word.
void TValEdit::Reformat() {
    if (!text().contains(QRegularExpression("[0-9]"))) return;
    const long double value = Value();
    // An infinite or NaN reading leaves the text as typed.
    if (std::isfinite(value)) SetValue(value);
}

void TValEdit::keyPressEvent(QKeyEvent* event) {
    // The text is rewritten before the base class handles Enter, so handlers of that key see the
    // formatted value.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) Reformat();
    QLineEdit::keyPressEvent(event);
}

void TValEdit::focusOutEvent(QFocusEvent* event) {
    // OnExit runs before Reformat, so it sees the text as the user left it.
    if (OnExit) OnExit();
    Reformat();
    QLineEdit::focusOutEvent(event);
}
