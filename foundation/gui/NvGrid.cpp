/*
 * Holds a table of UTF-8 text cells in TNvGridModel and shows it through a QTableView. Row 0 of
 * the model is the header: the first characters of each header cell give the column's type,
 * decimals, edit normalisation and alignment, and the title starts at the sixth character. Every
 * model change reports to one observer. It sends (-1,-1) for a full reset, (-2,-2) for a moved
 * current cell, or the column and row of one changed cell. TNvGrid turns these into Qt model
 * resets, cell updates, current-index moves and column refits. TNvGridItemModel shows model rows 1
 * and up as view rows 0 and up, and the delegate draws text, fixed columns and row marks. CSV
 * import and export go through the model.
 */
#include "foundation/gui/NvGrid.h"

#include "foundation/Encoding.h"
#include "foundation/FormatSettings.h"
#include "foundation/MyUtls.h"
#include "foundation/NvLang.h"
#include "foundation/SafeFile.h"
#include "foundation/gui/DialogSeam.h"
#include "foundation/gui/FormState.h"
#include "foundation/gui/Win2kdlg.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QStyledItemDelegate>

#include <algorithm>
#include <charconv>
#include <cmath>

// When set, ReadCSV2 skips the first line and keeps the current column count instead of sizing the
// columns from that line.
bool SkipCsvHeaderLine = false;
const char* const kCsvFileFilter = "Pliki tekstowe CSV (*.csv)|*.csv|Wszystkie pliki (*.*)|*.*";

namespace {

const std::string kEmpty;

// Byte offset after the first n UTF-8 characters of s.
std::size_t SkipChars(const std::string& s, std::size_t n) {
    // Continuation bytes (10xxxxxx) are skipped together with their lead byte, so n counts
    // characters; for example, "ąbc" with n=1 gives 2. A string shorter than n characters gives
    // its size.
    std::size_t i = 0;
    while (n > 0 && i < s.size()) {
        ++i;
        while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
        --n;
    }
    return i;
}

std::string UpperAsciiLetters(std::string s) {
    // Only ASCII letters change, so title matching ignores case only for a–z.
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

bool ReadsAsZero(const std::string& s) {
    // True for any string made only of '-', '0' and '.', including "-0.00" and the empty string.
    return s.find_first_not_of("-0.") == std::string::npos;
}

std::string Finish(std::string s) {
    // "-0.00" loses its sign, and the dot becomes the decimal separator; for example, "3.50" with
    // ',' gives "3,50".
    if (!s.empty() && s[0] == '-' && ReadsAsZero(s)) s.erase(0, 1);
    const char sep = DecimalSeparator();
    if (sep != '.') std::replace(s.begin(), s.end(), '.', sep);
    return s;
}

// Fixed notation with `decimals` decimals, at most 15 significant digits
// (the digits beyond are zeros); above 15 integer digits, exponent form.
std::string FormatFixed15(double v, int decimals) {
    if (std::isnan(v)) return "NAN";
    if (std::isinf(v)) return v < 0 ? "-INF" : "INF";
    char buf[400];
    if (v == 0) v = 0;  // no "-0"
    // Fourteen digits after the point give 15 significant digits, and the exponent after 'e' gives
    // the count of integer digits.
    auto sci = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, 14);
    std::string s(buf, sci.ptr);
    const std::size_t ePos = s.find('e');
    int exp10 = 0;
    std::from_chars(s.data() + ePos + (s[ePos + 1] == '+' ? 2 : 1), s.data() + s.size(), exp10);
    const int intDigits = exp10 + 1;
    // Example: 1234.5678 with 2 decimals has 4 integer digits; since 4+2 <= 15, it prints in plain
    // fixed form as "1234.57".
    if (v == 0 || intDigits + decimals <= 15) {
        auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
        return Finish(std::string(buf, r.ptr));
    }
    const bool negative = s[0] == '-';
    std::string digits;
    for (std::size_t i = negative ? 1 : 0; i < ePos; ++i)
        if (s[i] != '.') digits += s[i];
    // Example: 1e20 has 21 integer digits; the mantissa's trailing zeros are dropped, giving
    // "1E+20".
    if (intDigits > 15) {
        std::string m = digits.substr(0, 1);
        std::string rest = digits.substr(1);
        while (!rest.empty() && rest.back() == '0') rest.pop_back();
        if (!rest.empty()) m += "." + rest;
        return Finish((negative ? "-" : "") + m + "E+" + std::to_string(exp10));
    }
    // Example: 123456789012.345678 with 5 decimals has 12+5 > 15, so the 15 rounded digits
    // "123456789012346" give "123456789012.346", padded to "123456789012.34600".
    std::string out = negative ? "-" : "";
    out += digits.substr(0, static_cast<std::size_t>(intDigits));
    if (decimals > 0) {
        std::string frac = digits.substr(static_cast<std::size_t>(intDigits));
        frac.resize(static_cast<std::size_t>(decimals), '0');
        out += "." + frac;
    }
    return Finish(out);
}

std::string FormatNearestInteger(double v) {
    if (!std::isfinite(v)) return FormatFixed15(v, 0);
    // Example: 2.5 gives "2" and 3.5 gives "4". A negative value that rounds to zero prints "0".
    const double r = std::nearbyint(v);  // ties to even in the default mode
    char buf[400];
    auto res = std::to_chars(buf, buf + sizeof buf, r == 0 ? 0.0 : r, std::chars_format::fixed, 0);
    return std::string(buf, res.ptr);
}

std::string NoLineBreaks(const std::string& text) {
    if (text.find_first_of("\r\n") == std::string::npos) return text;
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A "\r\n" pair becomes one space, and each lone '\r' or '\n' another, so a stored cell
        // never spans lines.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        out += (text[i] == '\r' || text[i] == '\n') ? ' ' : text[i];
    }
    return out;
}


// Quotes protect commas; empty fields get the placeholder "_".
std::vector<std::string> CsvFields(const std::string& line, char sep) {
    std::string s;
    // Quote characters are dropped, commas outside quotes become field separators, and commas
    // inside quotes stay as text. Example with ';': a,"b,c" gives fields "a" and "b,c".
    if (line.find('"') != std::string::npos) {
        bool quoted = false;
        for (char c : line) {
            if (c == '"') quoted = !quoted;
            else if (c == ',' && !quoted) s += sep;
            else s += c;
        }
    } else {
        s = line;
    }
    std::string p;
    p.reserve(s.size() + 8);
    // Empty fields at the start or between two separators get "_", so for example ";x;;y" gives
    // "_", "x", "_", "y". A trailing empty field stays "".
    if (!s.empty() && s[0] == sep) p += '_';
    for (std::size_t i = 0; i < s.size(); ++i) {
        p += s[i];
        if (s[i] == sep && i + 1 < s.size() && s[i + 1] == sep) p += '_';
    }
    std::vector<std::string> fields;
    std::size_t start = 0;
    // i == p.size() closes the last field, so a line always yields at least one field.
    for (std::size_t i = 0; i <= p.size(); ++i) {
        if (i == p.size() || p[i] == sep) {
            fields.push_back(p.substr(start, i - start));
            start = i + 1;
        }
    }
    return fields;
}

}  // namespace

// ---------------------------------------------------------------- model

TNvGridModel::TNvGridModel() {
    // Starts with five rows, the header plus four data rows. Each header gets type 't' with no
    // decimals, no normalisation and an empty title, and Alignment reads its blank fifth character
    // as right.
    cells_.assign(5, std::vector<std::string>(static_cast<std::size_t>(colCount_)));
    selected_.assign(5, 0);
    for (auto& h : cells_[0])
        if (h.size() < 6) h = "t    ";
}

TNvGridModel::TNvGridModel(const TNvGridModel& other) { *this = other; }

TNvGridModel& TNvGridModel::operator=(const TNvGridModel& other) {
    if (this == &other) return *this;
    cells_ = other.cells_;
    selected_ = other.selected_;
    colCount_ = other.colCount_;
    fixedCols_ = other.fixedCols_;
    row_ = other.row_;
    col_ = other.col_;
    fRow = other.fRow;
    fCol = other.fCol;
    RowCountChanging = other.RowCountChanging;
    RowIndexDisplay = other.RowIndexDisplay;
    RowSelectionDisplayMode = other.RowSelectionDisplayMode;
    // A copy announces a full reset. observer_ and the On... handlers are not assigned here, so
    // each model keeps its own.
    Changed(-1, -1);
    return *this;
}

void TNvGridModel::Changed(int col, int row) {
    if (!observer_) return;
    // Between BeginUpdate and EndUpdate, any number of changes fold into one full reset sent by
    // the outermost EndUpdate. With no observer, nothing is recorded.
    if (updating_ > 0) {
        pending_ = true;
        return;
    }
    observer_(col, row);
}

void TNvGridModel::EndUpdate() {
    // Only the outermost EndUpdate with a pending change reports; an extra EndUpdate at depth 0
    // does nothing.
    if (updating_ > 0 && --updating_ == 0 && pending_) {
        pending_ = false;
        Changed(-1, -1);
    }
}

void TNvGridModel::ClampCurrent() {
    // Keeps the current cell on a data row and, when any non-fixed column exists, off the fixed
    // columns.
    row_ = std::clamp(row_, 1, std::max(1, RowCount() - 1));
    const int minCol = colCount_ > fixedCols_ ? fixedCols_ : 0;
    col_ = std::clamp(col_, minCol, colCount_ - 1);
}

void TNvGridModel::SetRowCount(int rows) {
    // At least the header row remains. New rows get colCount_ empty cells and no mark, and an
    // edited-cell marker beyond the new end is dropped.
    rows = std::max(1, rows);
    if (rows == RowCount()) return;
    cells_.resize(static_cast<std::size_t>(rows), std::vector<std::string>(static_cast<std::size_t>(colCount_)));
    selected_.resize(static_cast<std::size_t>(rows), 0);
    ClampCurrent();
    if (fRow >= rows) fRow = -1;
    Changed(-1, -1);
}

void TNvGridModel::SetColCount(int cols) {
    cols = std::max(1, cols);
    if (cols == colCount_) return;
    colCount_ = cols;
    for (auto& r : cells_) r.resize(static_cast<std::size_t>(cols));
    ClampCurrent();
    if (fCol >= cols) fCol = -1;
    Changed(-1, -1);
}

void TNvGridModel::SetFixedCols(int cols) {
    fixedCols_ = std::max(0, cols);
    ClampCurrent();
    Changed(-1, -1);
}

void TNvGridModel::SelectCell(int col, int row) {
    // This handles leaving a cell edited through SetEditText. If the column's header has 'z' as
    // its third character, the stored text is replaced by its display form. For example, "3.14159"
    // in a float column with 2 decimals becomes "3.14", with the locale separator. StoreCell is
    // used, so OnCellChanged does not fire for this rewrite.
    if (fRow >= 1 && fRow < RowCount() && fCol >= 0 && fCol < colCount_ && (fCol != col || fRow != row)) {
        const int c = fCol, r = fRow;
        if (!Cell(c, r).empty() && NormalisesEdits(c)) StoreCell(c, r, DspStr(c, r));
        fRow = fCol = -1;
    }
    // OnSelectCell gets the requested col and row before clamping, and only when they differ from
    // the current cell.
    if (OnSelectCell && (col != col_ || row != row_)) OnSelectCell(col, row);
    const int oldRow = row_, oldCol = col_;
    row_ = row;
    col_ = col;
    ClampCurrent();
    // -2 asks the view only to move its current index.
    if (row_ != oldRow || col_ != oldCol) Changed(-2, -2);
}

const std::string& TNvGridModel::Cell(int col, int row) const {
    // Reads out of range return a shared empty string.
    if (row < 0 || row >= RowCount() || col < 0 || col >= colCount_) return kEmpty;
    return cells_[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)];
}

bool TNvGridModel::StoreCell(int col, int row, const std::string& text) {
    if (row < 0 || row >= RowCount() || col < 0 || col >= colCount_) return false;
    std::string& cell = cells_[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)];
    std::string clean = NoLineBreaks(text);
    // Unchanged text returns false, so repeating SetCell with the same text notifies nobody.
    if (cell == clean) return false;
    cell = std::move(clean);
    Changed(col, row);
    return true;
}

void TNvGridModel::SetCell(int col, int row, const std::string& text) {
    // OnCellChanged fires only for data rows; header edits reach only the observer.
    if (StoreCell(col, row, text) && row >= 1 && OnCellChanged) OnCellChanged(col, row);
}

void TNvGridModel::SetEditText(int col, int row, const std::string& text) {
    SetCell(col, row, text);
    // Marks this cell as edited so that the next SelectCell elsewhere can normalise it.
    fCol = col;
    fRow = row;
}

// Returns a copy of the raw header cells, format prefixes included.
std::vector<std::string> TNvGridModel::Naglowek() const { return cells_[0]; }

void TNvGridModel::SetNaglowek(const std::vector<std::string>& header) {
    // Sends one full reset for the whole header instead of one per cell; missing entries clear
    // their columns.
    BeginUpdate();
    for (int c = 0; c < colCount_; ++c)
        SetCell(c, 0, static_cast<std::size_t>(c) < header.size() ? header[static_cast<std::size_t>(c)] : "");
    EndUpdate();
}

char TNvGridModel::CellType(int col) const {
    const std::string& h = Cell(col, 0);
    return h.empty() ? '\0' : h[0];
}

bool TNvGridModel::IsFloatColumn(int col) const {
    const char t = CellType(col);
    // Types X, Y, Z, f, x, y and z are float columns, and 'i' is an integer column (see DspStr);
    // any other type shows the text as stored.
    return t != '\0' && std::string_view("XYZfxyz").find(t) != std::string_view::npos;
}

int TNvGridModel::ColumnDecimals(int col) const {
    const std::string& h = Cell(col, 0);
    // The second header character is a single digit 0–9; anything else means 0 decimals.
    return (h.size() >= 2 && h[1] >= '0' && h[1] <= '9') ? h[1] - '0' : 0;
}

bool TNvGridModel::NormalisesEdits(int col) const {
    const std::string& h = Cell(col, 0);
    return h.size() >= 3 && h[2] == 'z';
}

char TNvGridModel::Alignment(int col) const {
    const std::string& h = Cell(col, 0);
    if (h.size() < 5) return 'l';
    // A fifth character of 'l' or 'c' gives left or centre, and any other fifth character gives
    // right; headers shorter than five characters mean left.
    return h[4] == 'l' ? 'l' : h[4] == 'c' ? 'c' : 'r';
}

// The title starts after the five format characters, counted as UTF-8 characters.
std::string TNvGridModel::Title(const std::string& header) { return header.substr(SkipChars(header, 5)); }

std::string TNvGridModel::DspStr(int col, int row) const {
    const std::string& cell = Cell(col, row);
    if (row == 0) return Title(cell);
    if (cell.empty()) return cell;
    // Float and integer cells are parsed leniently and reformatted each time they are shown. The
    // stored text stays as typed unless SelectCell normalises it.
    if (IsFloatColumn(col)) return FormatFixed15(StrToFloatTolerant(cell), ColumnDecimals(col));
    if (CellType(col) == 'i') return FormatNearestInteger(StrToFloatTolerant(cell));
    return cell;
}

std::string TNvGridModel::DrawText(int col, int row) const {
    // With RowIndexDisplay, column 0 of each data row shows the row number instead of its content.
    if (col == 0 && row >= 1 && RowIndexDisplay) return std::to_string(row);
    return DspStr(col, row);
}

void TNvGridModel::EmptyRow(int row) {
    if (row < 1 || row >= RowCount()) return;
    // Each cell goes through SetCell, so OnCellChanged fires for every cell that held text.
    for (int c = 0; c < colCount_; ++c) SetCell(c, row, "");
    // An emptied row keeps no mark of what it held.
    selected_[static_cast<std::size_t>(row)] = 0;
}

void TNvGridModel::ClearRow() { EmptyRow(row_); }

void TNvGridModel::DelRow() {
    if (row_ < 1 || row_ >= RowCount()) return;
    // With only the header and one data row, the row is emptied rather than removed, so this call
    // never leaves the grid without a data row.
    if (RowCount() < 3) {
        EmptyRow(row_);
        return;
    }
    cells_.erase(cells_.begin() + row_);
    selected_.erase(selected_.begin() + row_);
    // The edited-cell marker follows its row, or is dropped with it.
    if (fRow == row_) fRow = -1;
    else if (fRow > row_) --fRow;
    ClampCurrent();
    Changed(-1, -1);
    if (OnDelRow) OnDelRow();
}

void TNvGridModel::InsRow() {
    // Inserts an empty row above the current one, and the new row becomes current while the column
    // stays.
    const int at = std::min(row_, RowCount());
    cells_.insert(cells_.begin() + at, std::vector<std::string>(static_cast<std::size_t>(colCount_)));
    selected_.insert(selected_.begin() + at, 0);
    if (fRow >= at) ++fRow;
    row_ = at;
    Changed(-1, -1);
    if (OnInsRow) OnInsRow();
}

void TNvGridModel::ClearGrid() {
    BeginUpdate();
    // Data rows are emptied through SetCell before the cut, so change handlers see each cleared
    // cell; one empty data row remains.
    for (int r = 1; r < RowCount(); ++r) EmptyRow(r);
    SetRowCount(2);
    EndUpdate();
}

bool TNvGridModel::GoTo1stEmptyRow(bool allowExpand) {
    // With the index column shown, column 0 holds only numbers and does not count as content.
    const int first = RowIndexDisplay ? 1 : 0;
    auto used = [&](int r) {
        for (int c = first; c < colCount_; ++c)
            if (!Cell(c, r).empty()) return true;
        return false;
    };
    const int last = RowCount() - 1;
    int r = last;
    while (r >= 1 && !used(r)) --r;
    // The scan runs up from the bottom to the last row with content. For example, with rows 1–5
    // and only rows 1 and 3 filled, the target is 4 even though row 2 is empty.
    const int target = std::max(r + 1, 1);
    if (target <= last) {
        SelectCell(col_, target);
        return true;
    }
    // When the last row is in use, a row is added only if allowExpand is set; otherwise nothing
    // moves.
    if (!allowExpand) return false;
    SetRowCount(RowCount() + 1);
    SelectCell(col_, RowCount() - 1);
    return true;
}

bool TNvGridModel::IsEmpty() const {
    const int first = RowIndexDisplay ? 1 : 0;
    for (int r = 1; r < RowCount(); ++r)
        for (int c = first; c < colCount_; ++c)
            if (!Cell(c, r).empty()) return false;
    return true;
}

int TNvGridModel::ResolveRow(int rownr) const {
    // -1 stands for the current row; the header and rows out of range give -1.
    const int r = rownr == -1 ? row_ : rownr;
    return (r >= 1 && r < RowCount()) ? r : -1;
}

bool TNvGridModel::RowSelected(int rownr) const {
    const int r = ResolveRow(rownr);
    return r > 0 && selected_[static_cast<std::size_t>(r)] != 0;
}

void TNvGridModel::SelectRow(int rownr) {
    const int r = ResolveRow(rownr);
    if (r < 1 || selected_[static_cast<std::size_t>(r)]) return;
    selected_[static_cast<std::size_t>(r)] = 1;
    Changed(0, r);
}

void TNvGridModel::DeselectRow(int rownr) {
    const int r = ResolveRow(rownr);
    if (r < 1 || !selected_[static_cast<std::size_t>(r)]) return;
    selected_[static_cast<std::size_t>(r)] = 0;
    Changed(0, r);
}

bool TNvGridModel::InvertRowSelection(int rownr) {
    const int r = ResolveRow(rownr);
    if (r < 1) return false;
    auto& flag = selected_[static_cast<std::size_t>(r)];
    flag = flag ? 0 : 1;
    Changed(0, r);
    // Returns the mark's new state.
    return flag != 0;
}

void TNvGridModel::SelectAllRows() {
    BeginUpdate();
    // Each row reports its own change, and BeginUpdate folds them into one reset.
    for (int r = 1; r < RowCount(); ++r) SelectRow(r);
    EndUpdate();
}

void TNvGridModel::DeselectAllRows() {
    BeginUpdate();
    for (int r = 1; r < RowCount(); ++r) DeselectRow(r);
    EndUpdate();
}

void TNvGridModel::InvertRowsSelection() {
    BeginUpdate();
    for (int r = 1; r < RowCount(); ++r) InvertRowSelection(r);
    EndUpdate();
}

int TNvGridModel::SelectedRowCount() const {
    int n = 0;
    for (int r = 1; r < RowCount(); ++r) n += selected_[static_cast<std::size_t>(r)] ? 1 : 0;
    return n;
}

int TNvGridModel::ColIndexByTitle(const std::string& columnTitle) const {
    // Titles are compared after their format prefixes are removed, and the first match wins.
    const std::string wanted = UpperAsciiLetters(columnTitle);
    for (int c = 0; c < colCount_; ++c)
        if (UpperAsciiLetters(Title(Cell(c, 0))) == wanted) return c;
    return -1;
}

bool TNvGridModel::SetCellByTitle(int rowIndex, const std::string& columnTitle, const std::string& value) {
    const int c = ColIndexByTitle(columnTitle);
    // Row 0 is accepted, so this can also rewrite a whole header cell, prefix included.
    if (c < 0 || rowIndex < 0 || rowIndex >= RowCount()) return false;
    SetCell(c, rowIndex, value);
    return true;
}

int TNvGridModel::ReadCSV2(const std::string& path, bool replaceHeader, bool replaceExistData) {
    std::string bytes;
    // -1 means the file could not be read; every file that was read returns 0.
    if (!ReadFileBytes(path, bytes)) return -1;
    const std::vector<std::string> lines = SplitTextLines(DecodeText(bytes));
    if (lines.empty()) return 0;
    // Lines are tab-separated when the first line has a tab, otherwise ';'-separated.
    const char sep = lines[0].find('\t') != std::string::npos ? '\t' : ';';
    BeginUpdate();
    std::size_t first = 0;
    if (SkipCsvHeaderLine) {
        first = 1;
    } else {
        // Without header skipping, the first line sets the column count and is then read like
        // every other line.
        const int n = static_cast<int>(CsvFields(lines[0], sep).size());
        SetColCount(n + (RowIndexDisplay ? 1 : 0));
    }
    int r;
    if (replaceExistData) {
        // Replacing starts at the header row when replaceHeader is set, so the first line read
        // becomes the header; otherwise it starts at row 1.
        r = replaceHeader ? 0 : 1;
    } else {
        // Appending starts at the row after the last used one, adding a row if needed.
        GoTo1stEmptyRow(true);
        r = row_;
    }
    for (std::size_t i = first; i < lines.size(); ++i) {
        if (lines[i].empty()) continue;
        // The grid grows 40 rows at a time instead of once per line; the final SetRowCount trims
        // the spare rows.
        if (r >= RowCount()) SetRowCount(RowCount() + 40);
        std::vector<std::string> fields = CsvFields(lines[i], sep);
        // An empty first field fills the row-number column so that file fields line up with the
        // data columns.
        if (RowIndexDisplay) fields.insert(fields.begin(), std::string());
        for (int c = 0; c < colCount_; ++c) {
            std::string cell = static_cast<std::size_t>(c) < fields.size() ? fields[static_cast<std::size_t>(c)] : "";
            // "_" is CsvFields' placeholder for an empty field, so a field holding just "_" is
            // read as empty. '|' turns back into ';' as WriteCSV wrote it.
            if (cell == "_") cell.clear();
            std::replace(cell.begin(), cell.end(), '|', ';');
            SetCell(c, r, cell);
        }
        ++r;
    }
    // Rows after the last line read are dropped, but the header and at least one data row remain.
    SetRowCount(std::max(r, 2));
    EndUpdate();
    return 0;
}

int TNvGridModel::WriteCSV(const std::string& path, bool addHeader, bool addFmtInfo) const {
    // A grid holding only the row-number column writes nothing and reports success.
    if (RowIndexDisplay && colCount_ == 1) return 0;
    const int first = RowIndexDisplay ? 1 : 0;
    std::string out;
    auto line = [&](int r, bool header) {
        for (int c = first; c < colCount_; ++c) {
            // Fields are joined by ';' without quoting, and a ';' inside a data cell is written as
            // '|'.
            if (c > first) out += ';';
            std::string cell = Cell(c, r);
            if (header) {
                // With addFmtInfo, the header keeps its format prefix so that an import with
                // replaceHeader restores the column types.
                if (!addFmtInfo) cell = Title(cell);
            } else {
                std::replace(cell.begin(), cell.end(), ';', '|');
            }
            out += cell;
        }
        out += "\r\n";
    };
    if (addHeader) line(0, true);
    for (int r = 1; r < RowCount(); ++r) line(r, false);
    // The text goes through Utf8ToAnsi and is written with WriteFileAtomically; success returns 0
    // and failure -1.
    return WriteFileAtomically(path, Utf8ToAnsi(out)) ? 0 : -1;
}

bool TNvGridModel::KeyDown(TNvGridKey key, bool editing) {
    switch (key) {
    case TNvGridKey::Down:
        // Only adds the row; returning false lets the view still move down onto it.
        if (RowCountChanging && row_ == RowCount() - 1) {
            SetRowCount(RowCount() + 1);
            EmptyRow(RowCount() - 1);
        }
        return false;
    case TNvGridKey::F5:
        // F5 toggles the current row's mark and moves down one row, staying put on the last row.
        InvertRowSelection(-1);
        if (row_ < RowCount() - 1) SelectCell(col_, row_ + 1);
        return true;
    case TNvGridKey::Enter:
        if (!editing) return false;
        // Enter in the last column goes to column 1 of the next row, appending an empty row at the
        // end when rows may be added. In any other column it moves one column right.
        if (col_ == colCount_ - 1) {
            int next = row_;
            if (row_ == RowCount() - 1) {
                if (RowCountChanging) {
                    SetRowCount(RowCount() + 1);
                    next = RowCount() - 1;
                    EmptyRow(next);
                }
            } else {
                next = row_ + 1;
            }
            SelectCell(1, next);
        } else {
            SelectCell(col_ + 1, row_);
        }
        return true;
    case TNvGridKey::CtrlW:
        // Ctrl+W inserts and Ctrl+K deletes only when RowCountChanging is set; otherwise the key
        // goes back to the view.
        if (!RowCountChanging) return false;
        InsRow();
        return true;
    case TNvGridKey::CtrlK:
        if (!RowCountChanging) return false;
        DelRow();
        return true;
    }
    return false;
}

// ---------------------------------------------------------------- view

class TNvGridItemModel : public QAbstractTableModel {
public:
    explicit TNvGridItemModel(TNvGridModel& grid, QObject* parent) : QAbstractTableModel(parent), g_(grid) {}

    int rowCount(const QModelIndex& parent = QModelIndex()) const override {
        // The header row is not a view row; view row i is model row i + 1.
        return parent.isValid() ? 0 : std::max(0, g_.RowCount() - 1);
    }
    int columnCount(const QModelIndex& parent = QModelIndex()) const override {
        return parent.isValid() ? 0 : g_.ColCount();
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid()) return {};
        const int c = index.column(), r = index.row() + 1;
        // Display shows the formatted text and edit the raw stored text, so the editor opens on
        // what was typed.
        if (role == Qt::DisplayRole) return QString::fromStdString(g_.DrawText(c, r));
        if (role == Qt::EditRole) return QString::fromStdString(g_.Cell(c, r));
        if (role == Qt::TextAlignmentRole) return QVariant::fromValue(AlignmentOf(c));
        return {};
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal) return QAbstractTableModel::headerData(section, orientation, role);
        if (role == Qt::DisplayRole) return QString::fromStdString(g_.DspStr(section, 0));
        if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
        return {};
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        if (!index.isValid()) return Qt::NoItemFlags;
        Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        // Fixed columns can be selected but not edited.
        if (index.column() >= g_.FixedCols()) f |= Qt::ItemIsEditable;
        return f;
    }
    bool setData(const QModelIndex& index, const QVariant& value, int role) override {
        if (!index.isValid() || role != Qt::EditRole) return false;
        // Goes through SetEditText so that the cell is normalised when the current cell leaves it.
        g_.SetEditText(index.column(), index.row() + 1, value.toString().toStdString());
        return true;
    }

    Qt::Alignment AlignmentOf(int col) const {
        const char a = g_.Alignment(col);
        return Qt::AlignVCenter | (a == 'l' ? Qt::AlignLeft : a == 'c' ? Qt::AlignHCenter : Qt::AlignRight);
    }
    void Reset() {
        // Nothing changes between the two calls; the pair makes the view re-read all counts and
        // data.
        beginResetModel();
        endResetModel();
    }
    void CellChanged(int col, int row) {
        if (row == 0) {
            emit headerDataChanged(Qt::Horizontal, col, col);
            // The column's type may have changed with its header.
            if (g_.RowCount() > 1) emit dataChanged(index(0, col), index(g_.RowCount() - 2, col));
        } else {
            // View indexes are one row lower than model rows.
            const QModelIndex i = index(row - 1, col);
            emit dataChanged(i, i);
        }
    }

private:
    TNvGridModel& g_;
};

namespace {

class TNvGridDelegate : public QStyledItemDelegate {
public:
    explicit TNvGridDelegate(TNvGrid* grid) : QStyledItemDelegate(grid), grid_(grid) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const TNvGridModel& g = grid_->Data();
        const int c = index.column(), r = index.row() + 1;
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        const QString text = opt.text;
        // The style draws the background and focus without text. The text is then drawn on one
        // line with the column's alignment.
        opt.text.clear();
        if (c < g.FixedCols()) opt.backgroundBrush = opt.palette.button();
        QStyle* style = opt.widget ? opt.widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);
        if (!text.isEmpty()) {
            const QRect inner = option.rect.adjusted(2, 2, -2, -2);
            // A row mark shows in column 0 only when that cell has text. RowSelectionDisplayMode
            // sets its colour: 1 is the palette's dark colour, 2 red, 3 green, and any other mode
            // shows no mark.
            if (c == 0 && g.RowSelected(r) && g.RowSelectionDisplayMode >= 1 && g.RowSelectionDisplayMode <= 3) {
                const QColor fill = g.RowSelectionDisplayMode == 1 ? opt.palette.color(QPalette::Dark)
                                    : g.RowSelectionDisplayMode == 2 ? QColor(0xFF, 0, 0)
                                                                     : QColor(0, 0x80, 0);
                painter->fillRect(inner, fill);
            }
            painter->save();
            // Fixed columns keep the normal text colour even when selected.
            const bool highlighted = (opt.state & QStyle::State_Selected) && c >= g.FixedCols();
            painter->setPen(opt.palette.color(highlighted ? QPalette::HighlightedText : QPalette::Text));
            const char a = g.Alignment(c);
            const Qt::Alignment align =
                Qt::AlignVCenter | (a == 'l' ? Qt::AlignLeft : a == 'c' ? Qt::AlignHCenter : Qt::AlignRight);
            painter->drawText(inner, static_cast<int>(align | Qt::TextSingleLine), text);
            painter->restore();
        }
        // OnDrawCell runs last, so it can draw over everything above.
        if (grid_->OnDrawCell) grid_->OnDrawCell(grid_, c, r, *painter, option.rect);
    }

protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            // Return or Enter in an open editor commits and closes it, then moves the current cell
            // as the model's Enter handling decides.
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                if (auto* editor = qobject_cast<QWidget*>(object)) {
                    emit commitData(editor);
                    emit closeEditor(editor, QAbstractItemDelegate::NoHint);
                    grid_->EditorEnter();
                    return true;
                }
            }
        }
        return QStyledItemDelegate::eventFilter(object, event);
    }

private:
    TNvGrid* grid_;
};

}  // namespace

TNvGrid::TNvGrid(QWidget* parent) : QTableView(parent) {
    // The "TNvGrid" tag makes form state save and load this grid as a block.
    SetControlClass(this, "TNvGrid");
    itemModel_ = new TNvGridItemModel(data_, this);
    setModel(itemModel_);
    setItemDelegate(new TNvGridDelegate(this));
    verticalHeader()->hide();
    horizontalHeader()->setSectionsClickable(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::AnyKeyPressed);
    // Model changes reach the view only through this observer, which the destructor removes.
    data_.SetObserver([this](int c, int r) { ModelChanged(c, r); });
    data_.OnInsRow = [this] {
        if (OnInsRow) OnInsRow(this);
    };
    data_.OnDelRow = [this] {
        if (OnDelRow) OnDelRow(this);
    };
    // Puts the view's current index on the model's starting cell.
    ShowCurrent();
}

// Changes made while the view is being destroyed no longer call into it.
TNvGrid::~TNvGrid() { data_.SetObserver(nullptr); }

void TNvGrid::SetRowIndexDisplay(bool on) {
    data_.RowIndexDisplay = on;
    viewport()->update();
}

void TNvGrid::SetRowSelectionDisplayMode(int mode) {
    data_.RowSelectionDisplayMode = mode;
    viewport()->update();
}

void TNvGrid::ModelChanged(int col, int row) {
    if (col == -1) {
        // syncing_ stops currentChanged during the reset from pushing the view's index back into
        // the model.
        syncing_ = true;
        itemModel_->Reset();
        syncing_ = false;
        ShowCurrent();
        for (int c = 0; c < ColCount(); ++c) RefitLater(c);
    } else if (col == -2) {
        ShowCurrent();
    } else {
        itemModel_->CellChanged(col, row);
        // Only columns with a minimum width set are sized automatically.
        if (!Fits(col)) return;
        // A header change gives width 0 and so goes to the queued refit. A wider cell widens the
        // column at once, while narrower text may let it shrink in the refit.
        const int width = row == 0 ? 0 : CellWidth(col, row);
        if (width > columnWidth(col))
            setColumnWidth(col, width);
        else
            RefitLater(col);
    }
}

bool TNvGrid::Fits(int col) const {
    // A column is auto-sized only after SetColMinWidth has given it a width above 0.
    return col >= 0 && col < ColCount() && col < static_cast<int>(minWidths_.size()) &&
           minWidths_[static_cast<std::size_t>(col)] > 0;
}

// The delegate draws inside the cell less 2 pixels a side; a little air
// keeps the text off the lines.
int TNvGrid::CellWidth(int col, int row) const {
    const std::string text = data_.DrawText(col, row);
    // Empty text needs 0 pixels, so it never widens a column.
    return text.empty() ? 0 : fontMetrics().horizontalAdvance(QString::fromStdString(text)) + 10;
}

int TNvGrid::FittedWidth(int col) const {
    const QString title = QString::fromStdString(data_.DspStr(col, 0));
    // Example: minimum 40 and a title 50 pixels wide give 64; a cell 80 pixels wide then gives 90.
    int width = std::max(minWidths_[static_cast<std::size_t>(col)],
                         horizontalHeader()->fontMetrics().horizontalAdvance(title) + 14);
    for (int r = 1; r < RowCount(); ++r) width = std::max(width, CellWidth(col, r));
    return width;
}

void TNvGrid::RefitLater(int col) {
    if (!Fits(col)) return;
    // refit_ follows minWidths_ in size, and all requests made before the event loop runs share
    // one queued call.
    refit_.resize(minWidths_.size());
    refit_[static_cast<std::size_t>(col)] = 1;
    if (refitQueued_) return;
    refitQueued_ = true;
    QMetaObject::invokeMethod(this, [this] { RefitPending(); }, Qt::QueuedConnection);
}

void TNvGrid::RefitPending() {
    refitQueued_ = false;
    // Columns that have lost their minimum width since being queued are skipped.
    for (int c = 0; c < static_cast<int>(refit_.size()); ++c) {
        if (!refit_[static_cast<std::size_t>(c)]) continue;
        refit_[static_cast<std::size_t>(c)] = 0;
        if (Fits(c)) setColumnWidth(c, FittedWidth(c));
    }
}

void TNvGrid::SetColMinWidth(int col, int width) {
    if (col < 0) return;
    // The minimum-width table grows as needed, and a width of 0 or less turns auto-sizing off for
    // the column.
    if (col >= static_cast<int>(minWidths_.size())) minWidths_.resize(static_cast<std::size_t>(col) + 1);
    minWidths_[static_cast<std::size_t>(col)] = std::max(0, width);
    if (Fits(col)) setColumnWidth(col, FittedWidth(col));
}

void TNvGrid::ShowCurrent() {
    const QModelIndex index = itemModel_->index(data_.Row() - 1, data_.Col());
    // Nothing happens when the model's current cell has no view index, as when there are no data
    // rows, or when it is already current.
    if (!index.isValid() || index == currentIndex()) return;
    syncing_ = true;
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    syncing_ = false;
}

void TNvGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QTableView::currentChanged(current, previous);
    // Only moves made in the view reach the model; ShowCurrent's own moves are ignored through
    // syncing_.
    if (!syncing_ && current.isValid()) data_.SelectCell(current.column(), current.row() + 1);
}

void TNvGrid::EditorEnter() { data_.KeyDown(TNvGridKey::Enter, true); }

void TNvGrid::keyPressEvent(QKeyEvent* event) {
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    switch (event->key()) {
    case Qt::Key_Down:
        // Ctrl+Down never adds a row. Plain Down may add one, and then the base class moves onto
        // it.
        if (!ctrl) data_.KeyDown(TNvGridKey::Down, false);
        break;
    case Qt::Key_F5:
        if (data_.KeyDown(TNvGridKey::F5, false)) {
            viewport()->update();
            event->accept();
            return;
        }
        break;
    case Qt::Key_W:
        if (ctrl && data_.KeyDown(TNvGridKey::CtrlW, false)) {
            event->accept();
            return;
        }
        break;
    case Qt::Key_K:
        if (ctrl && data_.KeyDown(TNvGridKey::CtrlK, false)) {
            event->accept();
            return;
        }
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Return starts editing an editable current cell; while an editor is open, the delegate's
        // filter handles Enter instead.
        if (state() != QAbstractItemView::EditingState && currentIndex().isValid() &&
            (currentIndex().flags() & Qt::ItemIsEditable)) {
            edit(currentIndex());
            event->accept();
            return;
        }
        break;
    default:
        break;
    }
    // Keys not handled above, and handled keys that returned false, go to the standard table view.
    QTableView::keyPressEvent(event);
}

int TNvGrid::ReadCSV2(const std::string& path, bool replaceHeader, bool replaceExistData) {
    const int result = data_.ReadCSV2(path, replaceHeader, replaceExistData);
    // Only a failed read is reported, and the model's result is passed on unchanged.
    if (result < 0) {
        const std::string text = FormatMessageText(
            GetTranslatedMessage("msgCsvReadError", "Nie można odczytać pliku %s"), {path});
        MessageDlg(QString::fromStdString(text), mtError, mbOK);
    }
    return result;
}

void TNvGrid::ImportDlg2(bool replaceHeader, bool replaceExistData) {
    TOpenDialogEx dialog(window());
    // The filter is translatable and uses "description|pattern" pairs.
    dialog.Filter = QString::fromStdString(GetTranslatedMessage("msgCsvFileFilter", kCsvFileFilter));
    if (dialog.Execute()) ReadCSV2(dialog.FileName.toStdString(), replaceHeader, replaceExistData);
}

void TNvGrid::ExportDlg(bool addHeader, bool addFmtInfo) {
    TSaveDialogEx dialog(window());
    dialog.Filter = QString::fromStdString(GetTranslatedMessage("msgCsvFileFilter", kCsvFileFilter));
    dialog.FilterIndex = 1;
    dialog.DefaultExt = "csv";
    // Asks before replacing an existing file.
    dialog.Options |= ofOverwritePrompt;
    if (!dialog.Execute()) return;
    const std::string path = dialog.FileName.toStdString();
    if (WriteCSV(path, addHeader, addFmtInfo) < 0) {
        const std::string text = FormatMessageText(
            GetTranslatedMessage("msgCsvWriteError", "Nie można zapisać pliku %s"), {path});
        MessageDlg(QString::fromStdString(text), mtError, mbOK);
    }
}
