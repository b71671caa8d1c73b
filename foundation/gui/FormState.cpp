/*
 * Saves, loads and compares the values of Qt controls against an INI file. A control takes part
 * only when it has an object name and its class tag, set by SetControlClass, names a known class;
 * KindOf turns the tag into a TKind that chooses both the section and the property used. Simple
 * values go into sections named after their kind, keyed by the object name, while memos and grids
 * get a section named after the control. Grids are appended as a raw text block in the file's own
 * encoding and are read back from that block directly, with the INI reader's keys as a fallback.
 * ControlsMatchIni tells whether the stored state differs from what is shown.
 */
#include "foundation/MyUtls.h"
#include "foundation/gui/FormState.h"

#include "foundation/Encoding.h"
#include "foundation/Errors.h"
#include "foundation/IniFile.h"
#include "foundation/NvLang.h"
#include "foundation/SafeFile.h"
#include "foundation/gui/NvGrid.h"

#include <algorithm>
#include <QAbstractButton>
#include <QAction>
#include <QActionGroup>
#include <QButtonGroup>
#include <QObject>
#include <QVariant>

#include <charconv>
#include <filesystem>
#include <map>

const char* const kControlClassProperty = "dorvikClass";

void SetControlClass(QObject* control, const char* className) {
    if (control) control->setProperty(kControlClassProperty, QString::fromUtf8(className));
}

// An empty string for null or for an untagged control, which KindOf then treats as TKind::None.
std::string ControlClass(const QObject* control) {
    if (!control) return {};
    return control->property(kControlClassProperty).toString().toStdString();
}

namespace {

enum class TKind { None, Edit, CheckBox, RadioButton, ComboBox, MenuItem, SpinEdit, Memo, RichEdit, Grid };

// The object name is the INI key, so unnamed controls are skipped. Grid tags count only when the
// object really is a TNvGrid, because the grid paths cast without checking.
TKind KindOf(const QObject* control) {
    static const std::map<std::string, TKind> kinds = {
        {"TEdit", TKind::Edit},          {"TValEdit", TKind::Edit},         {"TGeoPntNrEdit", TKind::Edit},
        {"TFilenameEdit", TKind::Edit},  {"TDirectoryEdit", TKind::Edit},   {"TCheckBox", TKind::CheckBox},
        {"TRadioButton", TKind::RadioButton}, {"TComboBox", TKind::ComboBox}, {"TMenuItem", TKind::MenuItem},
        {"TSpinEdit", TKind::SpinEdit},  {"TMemo", TKind::Memo},            {"TRichEdit", TKind::RichEdit},
        {"TStringGrid", TKind::Grid},    {"TCGrid", TKind::Grid},           {"TNvGrid", TKind::Grid},
        {"TGeoGrid", TKind::Grid},
    };
    if (!control || control->objectName().isEmpty()) return TKind::None;
    const auto it = kinds.find(ControlClass(control));
    if (it == kinds.end()) return TKind::None;
    if (it->second == TKind::Grid && !qobject_cast<const TNvGrid*>(control)) return TKind::None;
    return it->second;
}

// Memo, RichEdit and Grid give "" because they use a section named after the control instead.
const char* SectionOf(TKind kind) {
    switch (kind) {
    case TKind::Edit: return "TEdit";
    case TKind::CheckBox: return "TCheckBox";
    case TKind::RadioButton: return "TRadioButton";
    case TKind::ComboBox: return "TComboBox";
    case TKind::MenuItem: return "TMenuItem";
    case TKind::SpinEdit: return "TSpinEdit";
    default: return "";
    }
}

// Each sentinel is passed as a read default, so getting the sentinel back means the key is absent.
const char* const kMemoSentinel = "$!@#$!@#$";
const char* const kRichSentinel = "@@#$%^&*(((@@!@";
const char* const kCountSentinel = "\x01missing\x01";
// Stands for a double quote inside stored grid cells, so the quote removal described at
// ReadGridKeys cannot strip a cell's own quotes.
const std::string kQuoteCode = "%%%034";

std::string Name(const QObject* control) { return control->objectName().toStdString(); }

std::string Text(const QObject* c, const char* property) { return c->property(property).toString().toStdString(); }

void Replace(std::string& s, const std::string& find, const std::string& repl) {
    // pos moves past the inserted text, so a replacement is never searched again.
    for (std::size_t pos = 0; (pos = s.find(find, pos)) != std::string::npos; pos += repl.size())
        s.replace(pos, find.size(), repl);
}

std::string EncodeCell(std::string text) {
    Replace(text, "\"", kQuoteCode);
    return text;
}

std::string DecodeCell(std::string text) {
    Replace(text, kQuoteCode, "\"");
    return text;
}

// Empty text gives no lines rather than one empty line, so an empty memo stores no keys. Only '\n'
// splits lines.
std::vector<std::string> MemoLines(const QObject* control) {
    const QString text = control->property("plainText").toString();
    std::vector<std::string> lines;
    if (text.isEmpty()) return lines;
    for (const QString& line : text.split('\n')) lines.push_back(line.toStdString());
    return lines;
}


// from_chars rejects a leading '+', so it is skipped here first. The whole string must be consumed
// and overflow fails: "+7" gives 7, while "12x" and "" give false.
bool ParseInt(const std::string& s, int& value) {
    const char* b = s.data();
    const char* e = s.data() + s.size();
    if (b != e && *b == '+') ++b;
    if (b == e) return false;
    const auto r = std::from_chars(b, e, value);
    return r.ec == std::errc() && r.ptr == e;
}

bool ParseCount(const std::string& s, int limit, int& value) {
    return ParseInt(s, value) && value >= 1 && value <= limit;
}

bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

bool ReadFileLines(const std::string& path, std::vector<std::string>& lines, TTextEncoding* encoding = nullptr) {
    std::string bytes;
    if (!ReadFileBytes(path, bytes)) return false;
    if (encoding) *encoding = DetectTextEncoding(bytes);
    lines = SplitTextLines(DecodeText(bytes));
    return true;
}

// The stored counts of a grid; false when missing or damaged.
bool StoredCounts(const TIniFile& ini, const std::string& name, int& rows, int& cols, bool& colsPresent) {
    const std::string rc = ini.ReadString(name, "RowCount", kCountSentinel);
    const std::string cc = ini.ReadString(name, "ColCount", kCountSentinel);
    colsPresent = cc != kCountSentinel;
    if (rc == kCountSentinel || !ParseCount(rc, kMaxStoredGridRows, rows)) return false;
    if (colsPresent && !ParseCount(cc, kMaxStoredGridCols, cols)) return false;
    return static_cast<long long>(rows) * cols <= kMaxStoredGridCells;
}

// ------------------------------------------------------------ grids

void SaveGrid(TIniFile& ini, const std::string& name, const TNvGridModel& g) {
    // The block is rebuilt from scratch: the section is erased through the INI object, then the
    // block is appended to the bytes read straight from ini.FileName(). A missing file starts
    // empty; an existing but unreadable one throws.
    ini.EraseSection(name);
    const std::string& path = ini.FileName();
    std::string bytes;
    std::error_code ec;
    if (!ReadFileBytes(path, bytes) && std::filesystem::exists(path, ec))
        throw EDorvikError(CannotReadFileText(path));
    std::string block = "[" + name + "]\r\n";
    block += "RowCount=" + std::to_string(g.RowCount()) + "\r\n";
    block += "ColCount=" + std::to_string(g.ColCount()) + "\r\n";
    // Only non-empty cells are written, keyed column first, e.g. column 2, row 0 holding x gives
    // "2_0=x".
    for (int r = 0; r < g.RowCount(); ++r)
        for (int c = 0; c < g.ColCount(); ++c)
            if (!g.Cell(c, r).empty())
                block += std::to_string(c) + "_" + std::to_string(r) + "=" + EncodeCell(g.Cell(c, r)) + "\r\n";
    const std::string decoded = DecodeText(bytes);
    // A file that does not end in a newline gets CRLF first, so the section header starts its own
    // line.
    if (!decoded.empty() && decoded.back() != '\n') block = "\r\n" + block;
    // Appended in the file's own encoding.
    const TTextEncoding encoding = DetectTextEncoding(bytes);
    std::string encoded;
    if (encoding == TTextEncoding::Ansi) {
        encoded = Utf8ToAnsi(block);
    } else {
        encoded = EncodeText(block, encoding);
        // Whatever EncodeText puts before even empty text, such as a byte order mark, is cut so it
        // does not appear in the middle of the file.
        encoded.erase(0, EncodeText("", encoding).size());
    }
    // The whole file is rewritten atomically; a failure throws and leaves the old file.
    if (!WriteFileAtomically(path, bytes + encoded))
        throw EDorvikError(CannotWriteFileText(path));
}

// Reads the block as text; false when it cannot be used.
bool ReadGridBlock(const std::string& path, const std::string& name,
                   std::vector<std::vector<std::string>>& cells) {
    // Raw lines keep cell text untrimmed, unlike the INI reader. Only the first matching header
    // counts, and it must be followed directly by RowCount= and ColCount=.
    std::vector<std::string> lines;
    if (!ReadFileLines(path, lines)) return false;
    const std::string head = "[" + name + "]";
    std::size_t i = 0;
    while (i < lines.size() && lines[i] != head) ++i;
    if (i + 2 >= lines.size() || !StartsWith(lines[i + 1], "RowCount=") || !StartsWith(lines[i + 2], "ColCount="))
        return false;
    // Reading stops at a blank line or the next section. Lines without '=', malformed keys and
    // positions outside cells are skipped; cells[0] exists because StoredCounts requires at least
    // one row.
    for (std::size_t j = i + 3; j < lines.size(); ++j) {
        const std::string& line = lines[j];
        if (line.empty() || line[0] == '[') break;
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq);
        const std::size_t us = key.find('_');
        int c = 0, r = 0;
        if (us == std::string::npos || !ParseInt(key.substr(0, us), c) || !ParseInt(key.substr(us + 1), r)) continue;
        if (r < 0 || c < 0 || r >= static_cast<int>(cells.size()) || c >= static_cast<int>(cells[0].size())) continue;
        cells[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] = DecodeCell(line.substr(eq + 1));
    }
    return true;
}

// Every cell by its own key in the grid's section (values as the INI
// reader gives them: trimmed, one pair of quotes removed).
void ReadGridKeys(const TIniFile& ini, const std::string& name, std::vector<std::vector<std::string>>& cells) {
    // With duplicate keys the first one wins, since emplace keeps an existing entry.
    std::map<std::string, std::string> values;
    for (const std::string& line : ini.ReadSectionValues(name)) {
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        values.emplace(line.substr(0, eq), line.substr(eq + 1));
    }
    for (std::size_t r = 0; r < cells.size(); ++r)
        for (std::size_t c = 0; c < cells[r].size(); ++c) {
            const auto it = values.find(std::to_string(c) + "_" + std::to_string(r));
            cells[r][c] = it == values.end() ? std::string() : DecodeCell(it->second);
        }
}

void LoadGrid(const TIniFile& ini, const std::string& name, TNvGrid& grid) {
    TNvGridModel& g = grid.Data();
    int rows = 0, cols = g.ColCount();
    bool colsPresent = false;
    // Invalid or missing counts leave the grid untouched.
    if (!StoredCounts(ini, name, rows, cols, colsPresent)) return;
    std::vector<std::vector<std::string>> cells(static_cast<std::size_t>(rows),
                                                std::vector<std::string>(static_cast<std::size_t>(cols)));
    // Falls back to the reader's keys when the raw block is missing or malformed.
    if (!ReadGridBlock(ini.FileName(), name, cells)) ReadGridKeys(ini, name, cells);
    g.BeginUpdate();
    g.SetRowCount(rows);
    g.SetColCount(cols);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) g.SetCell(c, r, cells[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)]);
    g.EndUpdate();
}

// Compares the grid with the lines SaveGrid would write, in order, starting after the ColCount=
// line. A file that cannot be read counts as matching.
bool GridMatches(const TIniFile& ini, const std::string& name, const TNvGridModel& g) {
    int rows = 0, cols = 0;
    bool colsPresent = false;
    if (!StoredCounts(ini, name, rows, cols, colsPresent) || !colsPresent) return false;
    if (rows != g.RowCount() || cols != g.ColCount()) return false;
    std::vector<std::string> lines;
    TTextEncoding encoding = TTextEncoding::Ansi;
    if (!ReadFileLines(ini.FileName(), lines, &encoding)) return true;
    const std::string head = "[" + name + "]";
    std::size_t pos = 0;
    while (pos < lines.size() && lines[pos] != head) ++pos;
    if (pos < lines.size()) ++pos;
    while (pos < lines.size() && !StartsWith(lines[pos], "ColCount=")) ++pos;
    if (pos < lines.size()) ++pos;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            const std::string& text = g.Cell(c, r);
            if (text.empty()) continue;
            // What the file can hold of the text.
            const std::string stored = encoding == TTextEncoding::Ansi ? AnsiToUtf8(Utf8ToAnsi(text)) : text;
            if (pos >= lines.size() || lines[pos] != std::to_string(c) + "_" + std::to_string(r) + "=" + EncodeCell(stored))
                return false;
            ++pos;
        }
    // After the last expected cell, the next line must be the end, a blank line or a section, so
    // extra stored cells mean a mismatch.
    return pos >= lines.size() || lines[pos].empty() || lines[pos][0] == '[';
}

// ------------------------------------------------------------ buttons

// Sets a check state even where exclusivity would refuse to clear it.
void SetChecked(QObject* control, bool checked) {
    // Qt refuses to uncheck a checked button in an exclusive group or with auto-exclusivity, so
    // both are turned off for the change and then restored.
    if (auto* button = qobject_cast<QAbstractButton*>(control)) {
        if (checked || !button->isChecked()) {
            button->setChecked(checked);
            return;
        }
        QButtonGroup* group = button->group();
        const bool groupExclusive = group && group->exclusive();
        const bool autoExclusive = button->autoExclusive();
        if (groupExclusive) group->setExclusive(false);
        button->setAutoExclusive(false);
        button->setChecked(false);
        button->setAutoExclusive(autoExclusive);
        if (groupExclusive) group->setExclusive(true);
        return;
    }
    if (auto* action = qobject_cast<QAction*>(control)) {
        QActionGroup* group = action->actionGroup();
        // An exclusive QActionGroup likewise keeps one action checked, so its exclusion policy is
        // lifted briefly.
        if (!checked && action->isChecked() && group && group->isExclusive()) {
            const auto policy = group->exclusionPolicy();
            group->setExclusionPolicy(QActionGroup::ExclusionPolicy::None);
            action->setChecked(false);
            group->setExclusionPolicy(policy);
            return;
        }
        action->setChecked(checked);
        return;
    }
    // Other objects get their "checked" property set directly.
    control->setProperty("checked", checked);
}

bool IsChecked(const QObject* control) { return control->property("checked").toBool(); }

// Each read uses the control's current value as its default, so a missing key leaves the control
// unchanged.
void LoadOne(const TIniFile& ini, QObject* control) {
    const TKind kind = KindOf(control);
    if (kind == TKind::None) return;
    const std::string name = Name(control);
    const char* section = SectionOf(kind);
    switch (kind) {
    case TKind::Edit: {
        // A single-line edit holds no line break (it could not be saved).
        std::string text = ini.ReadString(section, name, Text(control, "text"));
        std::replace(text.begin(), text.end(), '\r', ' ');
        std::replace(text.begin(), text.end(), '\n', ' ');
        control->setProperty("text", QString::fromStdString(text));
        break;
    }
    case TKind::CheckBox:
    case TKind::RadioButton:
    case TKind::MenuItem:
        SetChecked(control, ini.ReadBool(section, name, IsChecked(control)));
        break;
    case TKind::ComboBox: {
        const int current = control->property("currentIndex").toInt();
        const int index = ini.ReadInteger(section, name, current);
        // Only indexes from -1 (no selection) to count - 1 are applied; others are ignored.
        if (index >= -1 && index < control->property("count").toInt()) control->setProperty("currentIndex", index);
        break;
    }
    case TKind::SpinEdit:
        control->setProperty("value", ini.ReadInteger(section, name, control->property("value").toInt()));
        break;
    case TKind::Memo:
    case TKind::RichEdit: {
        QStringList lines;
        // Keys "0", "1", ... are read up to the first missing one, so a gap ends the memo there.
        for (int i = 0;; ++i) {
            const std::string line = ini.ReadString(name, std::to_string(i), kMemoSentinel);
            if (line == kMemoSentinel) break;
            lines << QString::fromStdString(line);
        }
        control->setProperty("plainText", lines.join('\n'));
        break;
    }
    case TKind::Grid:
        LoadGrid(ini, name, *qobject_cast<TNvGrid*>(control));
        break;
    case TKind::None:
        break;
    }
}

// Missing keys are read with defaults: "" for edits and false for check states, so an empty edit
// or an unchecked box with no stored key matches. A combo box uses its current index, so a missing
// key matches too.
bool Matches(const TIniFile& ini, const QObject* control) {
    const TKind kind = KindOf(control);
    if (kind == TKind::None) return true;
    const std::string name = Name(control);
    const char* section = SectionOf(kind);
    switch (kind) {
    case TKind::Edit:
        return ini.ReadString(section, name, "") == Text(control, "text");
    case TKind::CheckBox:
    case TKind::RadioButton:
    case TKind::MenuItem:
        return ini.ReadBool(section, name, false) == IsChecked(control);
    case TKind::ComboBox: {
        const int current = control->property("currentIndex").toInt();
        return ini.ReadInteger(section, name, current) == current;
    }
    case TKind::SpinEdit:
        return ini.ReadInteger(section, name, 0) == control->property("value").toInt();
    case TKind::Memo:
        // Plain memos are not compared and count as matching.
        return true;
    case TKind::RichEdit: {
        const std::vector<std::string> lines = MemoLines(control);
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (ini.ReadString(name, std::to_string(i), kRichSentinel) != lines[i]) return false;
        // Every line must equal its key, and no key may follow the last line.
        return ini.ReadString(name, std::to_string(lines.size()), kRichSentinel) == kRichSentinel;
    }
    case TKind::Grid:
        return GridMatches(ini, name, qobject_cast<const TNvGrid*>(control)->Data());
    case TKind::None:
        break;
    }
    return true;
}

}  // namespace

void SaveControlToIni(TIniFile& ini, QObject* control) {
    const TKind kind = KindOf(control);
    if (kind == TKind::None) return;
    const std::string name = Name(control);
    const char* section = SectionOf(kind);
    switch (kind) {
    case TKind::Edit:
        ini.WriteString(section, name, Text(control, "text"));
        break;
    case TKind::CheckBox:
    case TKind::RadioButton:
    case TKind::MenuItem:
        ini.WriteBool(section, name, IsChecked(control));
        break;
    case TKind::ComboBox:
        ini.WriteInteger(section, name, control->property("currentIndex").toInt());
        break;
    case TKind::SpinEdit:
        ini.WriteInteger(section, name, control->property("value").toInt());
        break;
    case TKind::Memo:
    case TKind::RichEdit: {
        ini.EraseSection(name);
        const std::vector<std::string> lines = MemoLines(control);
        // Each line is wrapped in quotes so that, with the reader trimming and removing one pair
        // of quotes, its leading and trailing spaces survive. The section is erased first so a
        // shorter memo leaves no old lines behind.
        for (std::size_t i = 0; i < lines.size(); ++i) ini.WriteString(name, std::to_string(i), "\"" + lines[i] + "\"");
        break;
    }
    case TKind::Grid:
        // SaveGrid throws on file errors, and the exception reaches the caller.
        SaveGrid(ini, name, qobject_cast<TNvGrid*>(control)->Data());
        break;
    case TKind::None:
        break;
    }
}

void SaveControlsToIni(TIniFile& ini, const std::vector<QObject*>& controls) {
    // An exception stops the loop; controls before it have already been written.
    for (QObject* control : controls) SaveControlToIni(ini, control);
}

void LoadControlFromIni(const TIniFile& ini, QObject* control) {
    try {
        LoadOne(ini, control);
    } catch (...) {
        // The control keeps its current value.
    }
}

void LoadControlsFromIni(const TIniFile& ini, const std::vector<QObject*>& controls) {
    // Each control is loaded on its own, so a failure in one does not stop the rest.
    for (QObject* control : controls) LoadControlFromIni(ini, control);
}

bool ControlsMatchIni(const TIniFile& ini, const std::vector<QObject*>& controls) {
    // Returns false at the first mismatch; controls without a kind always count as matching.
    for (const QObject* control : controls)
        if (!Matches(ini, control)) return false;
    return true;
}
