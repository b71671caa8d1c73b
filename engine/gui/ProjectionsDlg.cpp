/*
 * Shows the systems of "proj.txt" as a check list, where an unchecked system is a line whose name
 * begins with "#". The dialog filters, reorders and saves that list back in the file's own
 * encoding and line ending. ProjList holds every line of the file; ProjIdList maps each shown row
 * to its index in ProjList, so all edits go through it. FileBytes is the byte snapshot from the
 * last load or save, used to spot edits made outside. EnsureUserProjTxt copies the list into the
 * per-user folder and points TransfDir there.
 */
#include "engine/gui/ProjectionsDlg.h"

#include "engine/ProjList.h"
#include "foundation/Errors.h"
#include "foundation/MyUtls.h"
#include "foundation/NvLang.h"
#include "foundation/SafeFile.h"
#include "foundation/ShFolders.h"
#include "foundation/gui/DialogSeam.h"
#include "foundation/gui/QtText.h"
#include "platform/Shell.h"
#include "ui_TProjectionsFrm.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QStyle>
#include <QToolButton>

#include <charconv>
#include <filesystem>
#include <system_error>

namespace {

constexpr const char* kListFile = "proj.txt";
// Appended to the per-user application-data folder.
constexpr const char* kCommonTransf = "/Norvel/Common/Transf";

bool HoldsListFile(const std::string& dir)
{
    std::error_code ec;
    // A missing or unreadable folder gives false rather than throwing.
    return std::filesystem::is_regular_file(std::filesystem::path(dir) / kListFile, ec);
}

bool SameFolder(const std::string& a, const std::string& b)
{
    std::error_code ec;
    // equivalent fails when either folder is missing. The names are then compared with trailing
    // slashes removed, so "/a/b/" equals "/a/b", and "/" stays "/".
    if (std::filesystem::equivalent(a, b, ec))
        return true;
    auto norm = [](std::string s) {
        while (s.size() > 1 && s.back() == '/')
            s.pop_back();
        return s;
    };
    return norm(a) == norm(b);
}

// Field separators of the list file (GetField with flags 0).
bool IsSeparator(char c)
{
    const auto u = static_cast<unsigned char>(c);
    // Every byte up to 30, '|' and space.
    return u <= 30 || c == '|' || c == ' ';
}

bool IsBlank(const std::string& line)
{
    // Only bytes above space count, so an empty line is blank.
    for (char c : line)
        if (static_cast<unsigned char>(c) > ' ')
            return false;
    return true;
}

// A field that is a whole decimal integer.
bool ParseInteger(const std::string& text, long long& value)
{
    // from_chars accepts "-5" but not "+5" or "12 ". The caller also requires a positive value.
    if (text.empty())
        return false;
    const char* first = text.data();
    const char* last = first + text.size();
    auto [end, ec] = std::from_chars(first, last, value);
    return ec == std::errc() && end == last;
}

// Each CR, LF or CRLF ends a line, and crlf records only the first break's kind. "a\n\nb" gives
// "a", "", "b". A final break adds no empty line, so "a\r\n" gives just "a" with crlf true.
std::vector<std::string> SplitLines(const std::string& text, bool& crlf)
{
    std::vector<std::string> lines;
    std::string line;
    bool sawBreak = false;
    crlf = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            const bool pair = c == '\r' && i + 1 < text.size() && text[i + 1] == '\n';
            if (!sawBreak) {
                crlf = pair;
                sawBreak = true;
            }
            lines.push_back(line);
            line.clear();
            if (pair)
                ++i;
        } else {
            line += c;
        }
    }
    if (!line.empty())
        lines.push_back(line);
    return lines;
}

} // namespace

// p is where the name field starts, perhaps at an opening quote. The '#' is removed from or
// inserted just at p or just inside the quote, so `"#A" ...` switched on becomes `"A" ...`. Blank
// lines, and lines with an empty name that are being switched off, come back unchanged.
std::string SwitchProjLine(const std::string& line, bool on)
{
    if (IsBlank(line))
        return line;
    std::size_t p = 0;
    while (p < line.size() && IsSeparator(line[p]))
        ++p;
    const std::string name = GetField(line, 0, 1);
    const bool off = !name.empty() && name[0] == '#';
    std::string result = line;
    if (on) {
        if (!off)
            return result;
        if (result[p] == '#')
            result.erase(p, 1);
        else if (result[p] == '"' && p + 1 < result.size() && result[p + 1] == '#')
            result.erase(p + 1, 1);
    } else {
        if (off || name.empty())
            return result;
        result.insert(result[p] == '"' ? p + 1 : p, 1, '#');
    }
    return result;
}

void EnsureUserProjTxt(bool Force)
{
    if (!FindTransfDir())
        return;
    const std::string roaming = GetSpecialFolderPath(CSIDL_APPDATA);
    if (roaming.empty())
        return;
    const std::string userDir = roaming + kCommonTransf;
    // The list is copied from TransfDir, unless TransfDir is already the user's folder.
    std::string sourceDir = TransfDir;
    if (SameFolder(TransfDir, userDir)) {
        // The shared copy: the all-users list, else the one shipped with
        // the program.
        sourceDir.clear();
        // In that case the first other candidate holding the list serves, in TransfDirCandidates
        // order.
        for (const auto& dir : TransfDirCandidates())
            if (!SameFolder(dir, userDir) && HoldsListFile(dir)) {
                sourceDir = dir;
                break;
            }
    }
    if (sourceDir.empty() || !HoldsListFile(sourceDir))
        return;
    // Without Force, an existing user copy is never overwritten.
    if (!Force && HoldsListFile(userDir))
        return;
    std::error_code ec;
    std::filesystem::create_directories(userDir, ec);
    if (ec)
        return;
    if (!SameFolder(sourceDir, userDir) &&
        !CopyFileChecked(sourceDir + "/" + kListFile, userDir + "/" + kListFile))
        return;
    // TransfDir moves only after the folder exists and the copy succeeded. Any failure leaves it
    // as it was.
    TransfDir = userDir;
}

bool ShowProjectionsDialog()
{
    if (!FindTransfDir())
        return false;
    EnsureUserProjTxt(false);
    // An edit made outside while the dialog was open counts as a change.
    const std::string path = TransfDir + "/" + kListFile;
    std::string before;
    std::string after;
    // Creating or removing the file also counts as a change, through the hadFile comparison.
    const bool hadFile = ReadFileBytes(path, before);
    TProjectionsFrm frm(QApplication::activeWindow());
    ExecModal(frm);
    const bool edited = hadFile != ReadFileBytes(path, after) || before != after;
    return frm.Changed || frm.FileReplaced || edited;
}

TProjectionsFrm::TProjectionsFrm(QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::TProjectionsFrm>())
{
    ui->setupUi(this);
    FormCreate();
}

TProjectionsFrm::~TProjectionsFrm() = default;

void TProjectionsFrm::FormCreate()
{
    ProjList.clear();
    ProjIdList.Clear();
    // ProjIdList is cleared and rebuilt by each FillList.
    ProjIdList.Duplicates = dupAccept;

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    PopupMenu1->addAction(ui->MenuItemAllOn);
    PopupMenu1->addAction(ui->MenuItemAllOff);
    PopupMenu1->addAction(ui->MenuItemShowEnabledOnly);
    PopupMenu1->addSeparator();
    PopupMenu1->addAction(ui->MenuItemEditCfgFile);
    PopupMenu1->addAction(ui->MenuItemOpenCfgLocation);
    PopupMenu1->addSeparator();
    PopupMenu1->addAction(ui->MenuItemRestoreDefaults);

    FilterClearButton = ui->EditFilterText->addAction(
        style()->standardIcon(QStyle::SP_LineEditClearButton), QLineEdit::TrailingPosition);
    FilterClearButton->setObjectName(QStringLiteral("EditFilterTextRightButton"));
    // Enabled only while the filter has text, as EditFilterTextChange keeps it.
    FilterClearButton->setEnabled(false);
    ui->EditFilterText->clear();

    connect(ui->BtnUp, &QToolButton::clicked, this, &TProjectionsFrm::BtnUpClick);
    connect(ui->BtnDown, &QToolButton::clicked, this, &TProjectionsFrm::BtnDownClick);
    connect(ui->EditFilterText, &QLineEdit::textChanged, this,
            &TProjectionsFrm::EditFilterTextChange);
    connect(FilterClearButton, &QAction::triggered, this,
            &TProjectionsFrm::EditFilterTextRightButtonClick);
    connect(ui->CheckListBoxProjections, &QListWidget::currentRowChanged, this,
            &TProjectionsFrm::CheckListBoxProjectionsClick);
    // Programmatic check changes are made under QSignalBlocker, so this switches lines only for
    // the user's clicks.
    connect(ui->CheckListBoxProjections, &QListWidget::itemChanged, this,
            &TProjectionsFrm::CheckListBoxProjectionsClickCheck);
    connect(ui->CheckListBoxProjections, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) {
                PopupMenu1->popup(ui->CheckListBoxProjections->viewport()->mapToGlobal(pos));
            });
    connect(ui->MenuItemAllOn, &QAction::triggered, this, &TProjectionsFrm::MenuItemAllOnClick);
    connect(ui->MenuItemAllOff, &QAction::triggered, this, &TProjectionsFrm::MenuItemAllOffClick);
    connect(ui->MenuItemShowEnabledOnly, &QAction::triggered, this,
            &TProjectionsFrm::MenuItemShowEnabledOnlyClick);
    connect(ui->MenuItemEditCfgFile, &QAction::triggered, this,
            &TProjectionsFrm::MenuItemEditCfgFileClick);
    connect(ui->MenuItemOpenCfgLocation, &QAction::triggered, this,
            &TProjectionsFrm::MenuItemOpenCfgLocationClick);
    connect(ui->MenuItemRestoreDefaults, &QAction::triggered, this,
            &TProjectionsFrm::MenuItemRestoreDefaultsClick);
    connect(ui->ButtonOK, &QPushButton::clicked, this, &TProjectionsFrm::ButtonOKClick);
    connect(ui->ButtonCancel, &QPushButton::clicked, this, &TProjectionsFrm::ButtonCancelClick);
}

void TProjectionsFrm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Spontaneous shows, such as restoring the window, do not reload, and unsaved switches
    // survive.
    if (event->spontaneous())
        return;
    try {
        FormShow();
    } catch (const std::exception& e) {
        MessageDlg(Q(e.what()), mtError, mbOK);
        // Queued so that the reject runs after the show event finishes.
        QMetaObject::invokeMethod(this, &QDialog::reject, Qt::QueuedConnection);
    }
}

void TProjectionsFrm::FormShow()
{
    if (GlobalLanguage)
        GlobalLanguage->Translate();
    // Changed is set only by a successful OK.
    Changed = false;
    FillList(true);
}

void TProjectionsFrm::FillList(bool Reload)
{
    if (Reload) {
        // Loaded stays false unless the whole read succeeds, so SaveList refuses to write after a
        // failed load.
        Loaded = false;
        ProjList.clear();
        const std::string path = TransfDir + "/" + kListFile;
        std::string bytes;
        if (!ReadFileBytes(path, bytes))
            throw EDorvikError(FormatMessageText(
                GetTranslatedMessage("msgFileReadError", "Błąd odczytu pliku %s"), {path}));
        FileBytes = bytes;
        FileEncoding = DetectTextEncoding(bytes);
        ProjList = SplitLines(DecodeText(bytes), FileCrLf);
        Loaded = true;
    }

    QListWidget* list = ui->CheckListBoxProjections;
    const int selectedRow = list->currentRow();
    // The selection is remembered by its file-line index, so it survives a changed filter.
    const int selectedLine =
        selectedRow >= 0 && selectedRow < ProjIdList.Count() ? ProjIdList[selectedRow] : -1;

    QSignalBlocker block(list);
    list->clear();
    ProjIdList.Clear();
    const QString filter = ui->EditFilterText->text().toUpper();
    // A filter of just "#" shows only checked systems. Any other filter is a case-insensitive
    // substring match.
    const bool onlyChecked = filter == QLatin1String("#");

    int selectRow = -1;
    for (int i = 0; i < static_cast<int>(ProjList.size()); ++i) {
        const std::string& line = ProjList[static_cast<std::size_t>(i)];
        // A line starting with ';' is skipped, but only when ';' is its very first byte.
        if (line.empty() || line[0] == ';')
            continue;
        std::string name = GetField(line, 0, 1);
        // The first line with an empty name ends the shown list. Later lines stay in ProjList and
        // are saved unchanged.
        if (name.empty())
            break;
        bool checked = true;
        if (name[0] == '#') {
            name.erase(0, 1);
            checked = false;
        }
        const std::string epsg = GetField(line, 0, 6);
        long long code = 0;
        // Only a positive integer adds the suffix: field 6 "25" on line "A" shows "A (EPSG:25)".
        // The filter also matches this suffix.
        if (ParseInteger(epsg, code) && code > 0)
            name += " (EPSG:" + epsg + ")";
        const QString shown = Q(name);
        if (onlyChecked) {
            if (!checked)
                continue;
        } else if (!filter.isEmpty() && !shown.toUpper().contains(filter)) {
            continue;
        }
        auto* item = new QListWidgetItem(shown);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
        list->addItem(item);
        ProjIdList.Add(i);
        if (i == selectedLine)
            selectRow = list->count() - 1;
    }
    if (selectRow >= 0)
        list->setCurrentRow(selectRow);
    // currentRowChanged was blocked during refilling, so the arrow buttons are updated here.
    CheckListBoxProjectionsClick();
}

bool TProjectionsFrm::SaveList()
{
    if (!Loaded)
        return false;
    const std::string path = TransfDir + "/" + kListFile;
    std::string current;
    // An unreadable file asks nothing and is overwritten.
    if (ReadFileBytes(path, current) && current != FileBytes) {
        const int answer = MessageDlg(
            Q(FormatMessageText(
                GetTranslatedMessage("msgProjListChangedOutside",
                                     "Plik %s został zmieniony w innym programie. "
                                     "Czy zastąpić go listą z tego okna?"),
                {path})),
            mtWarning, mbYes | mbNo, QStringLiteral("?"));
        if (answer != mrYes)
            return false;
    }
    const char* eol = FileCrLf ? "\r\n" : "\n";
    std::string text;
    // The break follows every line, including the last, so "a\nb\n" saves back byte for byte.
    for (const auto& line : ProjList) {
        text += line;
        text += eol;
    }
    const std::string bytes = EncodeText(text, FileEncoding);
    if (!WriteFileAtomically(path, bytes)) {
        MessageDlg(Q(CannotWriteFileText(path)),
                   mtError, mbOK);
        return false;
    }
    // The new snapshot stops a second save from asking about its own write.
    FileBytes = bytes;
    return true;
}

void TProjectionsFrm::SwitchLine(int row, bool checked)
{
    if (row < 0 || row >= ProjIdList.Count())
        return;
    // A row maps to its file line; out-of-range rows or indices are ignored.
    const int index = ProjIdList[row];
    if (index < 0 || index >= static_cast<int>(ProjList.size()))
        return;
    auto& line = ProjList[static_cast<std::size_t>(index)];
    line = SwitchProjLine(line, checked);
}

void TProjectionsFrm::CheckListBoxProjectionsClickCheck(QListWidgetItem* item)
{
    if (!item)
        return;
    ui->ButtonOK->setEnabled(true);
    const int row = ui->CheckListBoxProjections->row(item);
    SwitchLine(row, item->checkState() == Qt::Checked);
}

void TProjectionsFrm::CheckListBoxProjectionsClick()
{
    const int row = ui->CheckListBoxProjections->currentRow();
    const int count = ui->CheckListBoxProjections->count();
    // No current row (-1) disables both buttons.
    ui->BtnUp->setEnabled(row > 0 && row < count);
    ui->BtnDown->setEnabled(row >= 0 && row < count - 1);
}

void TProjectionsFrm::ExchangeRows(int row1, int row2)
{
    QListWidget* list = ui->CheckListBoxProjections;
    QListWidgetItem* a = list->item(row1);
    QListWidgetItem* b = list->item(row2);
    // Only text and check state are swapped. Signals are blocked so the swap does not switch
    // lines, since ProjList is already reordered; the caller fixes ProjIdList.
    QSignalBlocker block(list);
    const QString text = a->text();
    const Qt::CheckState state = a->checkState();
    a->setText(b->text());
    a->setCheckState(b->checkState());
    b->setText(text);
    b->setCheckState(state);
}

void TProjectionsFrm::BtnUpClick()
{
    const int r = ui->CheckListBoxProjections->currentRow();
    if (r <= 0 || r >= ProjIdList.Count())
        return;
    const int above = ProjIdList[r - 1];
    const int own = ProjIdList[r];
    ProjList.insert(ProjList.begin() + above, ProjList[static_cast<std::size_t>(own)]);
    ProjList.erase(ProjList.begin() + own + 1);
    ProjIdList.SetItem(r, above + 1);
    ExchangeRows(r, r - 1);
    {
        // Blocked so the row change does not fire the handler early; it is called explicitly
        // below.
        QSignalBlocker block(ui->CheckListBoxProjections);
        ui->CheckListBoxProjections->setCurrentRow(r - 1);
    }
    CheckListBoxProjectionsClick();
    ui->ButtonOK->setEnabled(true);
}

void TProjectionsFrm::BtnDownClick()
{
    const int r = ui->CheckListBoxProjections->currentRow();
    if (r < 0 || r + 1 >= ProjIdList.Count())
        return;
    const int own = ProjIdList[r];
    const int below = ProjIdList[r + 1];
    ProjList.insert(ProjList.begin() + below, ProjList[static_cast<std::size_t>(own)]);
    std::swap(ProjList[static_cast<std::size_t>(below)],
              ProjList[static_cast<std::size_t>(below) + 1]);
    ProjList.erase(ProjList.begin() + own);
    ProjIdList.SetItem(r, below - 1);
    ExchangeRows(r, r + 1);
    {
        QSignalBlocker block(ui->CheckListBoxProjections);
        ui->CheckListBoxProjections->setCurrentRow(r + 1);
    }
    CheckListBoxProjectionsClick();
    ui->ButtonOK->setEnabled(true);
}

void TProjectionsFrm::SetAllShown(bool checked)
{
    QListWidget* list = ui->CheckListBoxProjections;
    if (list->count() == 0)
        return;
    {
        QSignalBlocker block(list);
        // Only rows the filter shows are switched. Hidden lines keep their state.
        for (int row = 0; row < list->count(); ++row) {
            list->item(row)->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
            SwitchLine(row, checked);
        }
    }
    ui->ButtonOK->setEnabled(true);
}

void TProjectionsFrm::MenuItemAllOnClick()
{
    SetAllShown(true);
}

void TProjectionsFrm::MenuItemAllOffClick()
{
    SetAllShown(false);
}

void TProjectionsFrm::MenuItemShowEnabledOnlyClick()
{
    // The text change triggers EditFilterTextChange, which refills the list.
    ui->EditFilterText->setText(QStringLiteral("#"));
}

void TProjectionsFrm::EditFilterTextChange()
{
    FilterClearButton->setEnabled(!ui->EditFilterText->text().isEmpty());
    // Refills from ProjList in memory, keeping unsaved switches.
    FillList(false);
}

void TProjectionsFrm::EditFilterTextRightButtonClick()
{
    ui->EditFilterText->clear();
}

void TProjectionsFrm::MenuItemEditCfgFileClick()
{
    // The desktop's editor for the file; the path is one argument, never
    // a command line.
    const std::string path = TransfDir + "/" + kListFile;
    // A result of 32 or less is taken as failure. Edits made there are later detected by SaveList
    // as outside changes.
    if (ShellOpen(path) <= 32)
        MessageDlg(Q(FormatMessageText(GetTranslatedMessage("msgNoProgramToOpenFile",
                                                            "Nie ma programu, który otworzyłby plik %s."),
                                       {path})),
                   mtError, mbOK);
}

void TProjectionsFrm::MenuItemOpenCfgLocationClick()
{
    // The user's copy is made first where possible, so that folder is the one opened.
    EnsureUserProjTxt(false);
    OpenFolderInExplorer(TransfDir);
}

void TProjectionsFrm::MenuItemRestoreDefaultsClick()
{
    const int answer = MessageDlg(
        Q(GetTranslatedMessage(
            "ProjectionsMsg1",
            "Czy jesteś pewien, że chcesz przywrócić domyślne ustawienia układów?")),
        mtWarning, mbYes | mbNo, QStringLiteral("?"));
    if (answer != mrYes)
        return;
    // The main window must refill its lists when the file was replaced,
    // even if the dialog is then cancelled.
    const std::string oldPath = TransfDir + "/" + kListFile;
    std::string before;
    std::string after;
    const bool hadFile = ReadFileBytes(oldPath, before);
    // Force overwrites the user's copy even when one exists.
    EnsureUserProjTxt(true);
    const std::string path = TransfDir + "/" + kListFile;
    // A move to another folder, a file that was missing before, or changed bytes all count as
    // replacement.
    if (path != oldPath || !hadFile || !ReadFileBytes(path, after) || after != before)
        FileReplaced = true;
    try {
        // The reload discards unsaved switches. A read error is only shown, and the dialog stays
        // open.
        FillList(true);
    } catch (const std::exception& e) {
        MessageDlg(Q(e.what()), mtError, mbOK);
    }
}

void TProjectionsFrm::ButtonOKClick()
{
    // A failed save or a declined overwrite keeps the dialog open and Changed false.
    if (!SaveList())
        return;
    Changed = true;
    accept();
}

void TProjectionsFrm::ButtonCancelClick()
{
    reject();
}
