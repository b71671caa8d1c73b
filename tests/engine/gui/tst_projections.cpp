// The coordinate-system list dialog: listing and filtering, the "#" rules,
// moves around comments and hidden lines, saving, the user's copy of the
// list file and restoring the defaults.
#include "engine/ProjList.h"
#include "engine/gui/ProjectionsDlg.h"
#include "foundation/AppIniFile.h"
#include "foundation/NvLang.h"
#include "foundation/MyUtls.h"
#include "foundation/gui/DialogSeam.h"
#include "platform/Shell.h"

#include <QAction>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

namespace {

// Reads the whole file as raw bytes. A file that cannot be opened yields an empty string, which
// the polling checks rely on while a log is not yet written.
std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Creates any missing parent folders first, then replaces earlier content.
void WriteBytes(const std::string& path, const std::string& bytes)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Ends every line with LF, the last one included, which matches what the dialog writes back for
// such files.
std::string Join(const Lines& lines)
{
    std::string text;
    for (const auto& l : lines)
        text += l + "\n";
    return text;
}

// One list row as shown: its text and whether it is checked. operator== lets QCOMPARE compare
// whole vectors of rows.
struct TRow {
    QString text;
    bool checked;
    bool operator==(const TRow& o) const { return text == o.text && checked == o.checked; }
};

// Scratch folders for the user's, the all-users and the program's copies.
class TScratch {
public:
    // Redirects the user's and the all-users configuration folders into the temporary folder,
    // removes any configured opener and points the program path at a scratch prog folder, so every
    // list lookup stays inside the test. TransfDir is cleared so the next lookup searches again
    // instead of reusing a folder found by an earlier test.
    TScratch()
    {
        root_ = dir_.path().toStdString();
        Save("XDG_CONFIG_HOME");
        Save("XDG_DATA_DIRS");
        Save("DORVIK_OPENER");
        ::setenv("XDG_CONFIG_HOME", (root_ + "/config").c_str(), 1);
        ::setenv("XDG_DATA_DIRS", (root_ + "/common").c_str(), 1);
        ::unsetenv("DORVIK_OPENER");
        fs::create_directories(root_ + "/prog");
        SetProgramPath(root_ + "/prog/Dorvik");
        TransfDir.clear();
    }
    // Restores each saved variable, or unsets it if it was unset before; the temporary folder
    // itself goes when dir_ is destroyed after this body runs.
    ~TScratch()
    {
        for (auto& [name, value] : saved_) {
            if (value.second)
                ::setenv(name.c_str(), value.first.c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
        TransfDir.clear();
    }
    std::string UserDir() const { return root_ + "/config/Norvel/Common/Transf"; }
    std::string CommonDir() const { return root_ + "/common/Norvel/Common/Transf"; }
    std::string ProgTransfDir() const { return root_ + "/prog/Transf"; }
    std::string ProgDir() const { return root_ + "/prog"; }
    std::string UserFile() const { return UserDir() + "/proj.txt"; }
    const std::string& Root() const { return root_; }

    // The user's copy, found as TransfDir.
    void UseUserFile(const std::string& bytes)
    {
        // Writes the user's copy, then clears TransfDir and repeats the lookup so the dialog reads
        // this file; a failed QVERIFY here only returns from this helper.
        WriteBytes(UserFile(), bytes);
        TransfDir.clear();
        QVERIFY(FindTransfDir());
    }

private:
    // Records the value together with whether the variable existed, so that an empty value and an
    // unset variable are restored differently.
    void Save(const char* name)
    {
        const char* v = std::getenv(name);
        saved_.push_back({name, {v ? v : "", v != nullptr}});
    }
    QTemporaryDir dir_;
    std::string root_;
    std::vector<std::pair<std::string, std::pair<std::string, bool>>> saved_;
};

// These widget lookups go by object name and return null if a widget is renamed.
QListWidget* List(TProjectionsFrm& f)
{
    return f.findChild<QListWidget*>("CheckListBoxProjections");
}
QLineEdit* Filter(TProjectionsFrm& f)
{
    return f.findChild<QLineEdit*>("EditFilterText");
}
QPushButton* Ok(TProjectionsFrm& f)
{
    return f.findChild<QPushButton*>("ButtonOK");
}
QToolButton* Up(TProjectionsFrm& f)
{
    return f.findChild<QToolButton*>("BtnUp");
}
QToolButton* Down(TProjectionsFrm& f)
{
    return f.findChild<QToolButton*>("BtnDown");
}
QAction* Action(TProjectionsFrm& f, const char* name)
{
    return f.findChild<QAction*>(name);
}

// Snapshot of the rows in display order, after any filtering.
std::vector<TRow> Rows(TProjectionsFrm& f)
{
    std::vector<TRow> rows;
    QListWidget* list = List(f);
    for (int i = 0; i < list->count(); ++i)
        rows.push_back({list->item(i)->text(), list->item(i)->checkState() == Qt::Checked});
    return rows;
}

QStringList Texts(TProjectionsFrm& f)
{
    QStringList texts;
    for (const auto& r : Rows(f))
        texts << r.text;
    return texts;
}

// Makes the row current before its check state changes.
void SetChecked(TProjectionsFrm& f, int row, bool on)
{
    QListWidget* list = List(f);
    list->setCurrentRow(row);
    list->item(row)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
}

// Reads a file from the folder named by the test data macro.
std::string Fixture(const char* name)
{
    return ReadBytes(std::string(DORVIK_TEST_DATA) + "/" + name);
}

// Records every message the dialog asks, in order, and gives each one answer as its result; the
// answer is mrYes unless a test sets it otherwise.
struct TMessages {
    std::vector<TMessageRequest> asked;
    int answer = mrYes;
};

} // namespace

// Each private slot is a QtTest test function. A slot with a _data partner runs once per row that
// partner adds, and cleanup runs after each run.
class TestProjections : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void switchRules_data();
    void switchRules();
    void listing();
    void filter_data();
    void filter();
    void switchedOffStaysShownUnderEnabledFilter();
    void clearButtonFollowsFilter();
    void moves_data();
    void moves();
    void moveButtonsFollowSelection_data();
    void moveButtonsFollowSelection();
    void moveWithoutSelectionDoesNothing();
    void allOnAllOffRewriteShownLines_data();
    void allOnAllOffRewriteShownLines();
    void okWritesCancelLeaves_data();
    void okWritesCancelLeaves();
    void keepsEncodingAndLineBreaks_data();
    void keepsEncodingAndLineBreaks();
    void failedWriteKeepsDialogOpen();
    void unreadableListClosesTheDialog();
    void outsideEditIsNotOverwrittenSilently();
    void userCopyOnFirstOpening_data();
    void userCopyOnFirstOpening();
    void noListAnywhere();
    void restoreDefaults_data();
    void restoreDefaults();
    void desktopOpensFileAndFolder();
    void editWithoutAProgramSaysSo();
    void outsideEditReachesTheCallerOnClose_data();
    void outsideEditReachesTheCallerOnClose();

private:
    TMessages messages_;
    std::vector<std::string> engineMessages_;
};

// The handlers are installed once for the whole run and write into members that cleanup empties
// after each test row.
void TestProjections::initTestCase()
{
    NvLangStartup();
    SetEngineMessageHandler(
        [this](TEngineMessageKind, const std::string& text) { engineMessages_.push_back(text); });
    SetMessageResponder([this](const TMessageRequest& r) {
        messages_.asked.push_back(r);
        return messages_.answer;
    });
}

// Drops the modal responder so that a later ShowProjectionsDialog cannot call a lambda holding
// references to a finished test's locals, and resets the recorded messages and the answer.
void TestProjections::cleanup()
{
    SetModalResponder({});
    messages_ = TMessages();
    engineMessages_.clear();
}

void TestProjections::switchRules_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("on");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("back");
    // Every line and its expected form share the same tail of fields, so the cases differ only in
    // the name field.
    const QString tail = " 1 2 3 4 2176 \"+proj=tmerc +lon_0=15\"";
    auto row = [&](const char* name, const char* line, bool on, const char* expected,
                   bool back = true) {
        // back is false only where switching the result back would not give the original line.
        QTest::newRow(name) << QString(line) + tail << on << QString(expected) + tail << back;
    };
    row("plain off", "2000/5", false, "#2000/5");
    row("plain on", "#2000/5", true, "2000/5");
    row("quoted off", "\"Układ A\"", false, "\"#Układ A\"");
    row("quoted on", "\"#Układ A\"", true, "\"Układ A\"");
    // Switched off again, it takes the quoted form.
    row("hash before quote on", "#\"Układ A\"", true, "\"Układ A\"", false);
    row("already off stays", "#2000/5", false, "#2000/5");
    row("already on stays", "2000/5", true, "2000/5");
    row("quoted already off stays", "\"#Układ A\"", false, "\"#Układ A\"");
    // Only a leading hash counts. A hash inside the name is kept, and a new one is put in front.
    row("hash inside a name off", "A#B", false, "#A#B");
    row("leading blanks off", "  2000/5", false, "  #2000/5");
    row("leading blanks on", "  #2000/5", true, "  2000/5");
    row("leading tab quoted on", "\t\"#Układ A\"", true, "\t\"Układ A\"");
    // Blank and empty lines come back unchanged in either direction.
    QTest::newRow("blank line") << QString("   ") << false << QString("   ") << true;
    QTest::newRow("empty line") << QString() << true << QString() << true;
}

void TestProjections::switchRules()
{
    QFETCH(QString, line);
    QFETCH(bool, on);
    QFETCH(QString, expected);
    QFETCH(bool, back);
    // With on true, SwitchProjLine removes the leading hash, inside the quotes for a quoted name;
    // with false it adds one. Leading blanks stay in front either way.
    const std::string result = SwitchProjLine(line.toStdString(), on);
    QCOMPARE(QString::fromStdString(result), expected);
    // Switching back gives the line it came from.
    if (back && result != line.toStdString())
        QCOMPARE(QString::fromStdString(SwitchProjLine(result, !on)), line);
}

void TestProjections::listing()
{
    TScratch s;
    s.UseUserFile(Fixture("proj_mixed.txt"));
    TProjectionsFrm f;
    f.show();
    const std::vector<TRow> expected = {
        {"2000/5 (EPSG:2176)", true},  {"2000/6 (EPSG:2177)", false},
        {"Układ lokalny A", true},     {"Układ lokalny B", false},
        {"1992 (EPSG:2180)", true},    {"WGS84", true},
    };
    // Rows keep file order. A line whose name starts with a hash shows as unchecked, and the hash
    // is left out of its text.
    QCOMPARE(Rows(f), expected);
    // Each row knows its line; the empty line and comments are skipped and
    // the blank line ends the list.
    const std::vector<int> lines = {1, 2, 3, 4, 6, 8};
    // ProjIdList maps each row to its index in ProjList, which holds all eleven lines of the file,
    // including those after the blank line.
    QCOMPARE(f.ProjIdList.Count(), static_cast<int>(lines.size()));
    for (int i = 0; i < f.ProjIdList.Count(); ++i)
        QCOMPARE(f.ProjIdList[i], lines[static_cast<std::size_t>(i)]);
    QCOMPARE(f.ProjList.size(), std::size_t(11));
    // A freshly opened list has no change, so OK starts disabled.
    QVERIFY(!Ok(f)->isEnabled());
    QVERIFY(!f.Changed);
}

void TestProjections::filter_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("shown");
    QTest::newRow("none") << QString() << QStringList{"2000/5 (EPSG:2176)", "2000/6 (EPSG:2177)",
                                                      "Układ lokalny A", "Układ lokalny B",
                                                      "1992 (EPSG:2180)", "WGS84"};
    // A lone hash shows only checked rows. Matching is case-insensitive, also for letters outside
    // ASCII, and is made against the row texts.
    QTest::newRow("enabled only") << "#" << QStringList{"2000/5 (EPSG:2176)", "Układ lokalny A",
                                                        "1992 (EPSG:2180)", "WGS84"};
    QTest::newRow("epsg code") << "EPSG:2177" << QStringList{"2000/6 (EPSG:2177)"};
    QTest::newRow("epsg lower case") << "epsg:2180" << QStringList{"1992 (EPSG:2180)"};
    QTest::newRow("polish letters any case") << "układ" << QStringList{"Układ lokalny A",
                                                                       "Układ lokalny B"};
    QTest::newRow("upper polish letters") << "UKŁAD LOKALNY B" << QStringList{"Układ lokalny B"};
    // Text that appears in no row finds nothing: no row shows 4326, lines after the blank line are
    // not rows, and a hash followed by more text is not the enabled-only filter.
    QTest::newRow("code not a number") << "4326" << QStringList{};
    QTest::newRow("after the blank line") << "After" << QStringList{};
    QTest::newRow("hash with more") << "#2000" << QStringList{};
}

void TestProjections::filter()
{
    QFETCH(QString, filter);
    QFETCH(QStringList, shown);
    TScratch s;
    s.UseUserFile(Fixture("proj_mixed.txt"));
    TProjectionsFrm f;
    f.show();
    Filter(f)->setText(filter);
    QCOMPARE(Texts(f), shown);
}

void TestProjections::switchedOffStaysShownUnderEnabledFilter()
{
    TScratch s;
    s.UseUserFile(Fixture("proj_mixed.txt"));
    TProjectionsFrm f;
    f.show();
    // The menu item works by putting a lone hash into the filter, which shows the four checked
    // rows.
    Action(f, "MenuItemShowEnabledOnly")->trigger();
    QCOMPARE(Filter(f)->text(), QString("#"));
    QCOMPARE(List(f)->count(), 4);
    SetChecked(f, 1, false);  // "Układ lokalny A"
    // Unchecking does not reapply the filter, so the row stays in view until the filter text
    // changes. Its line already has the hash inside the quotes, and OK is enabled.
    QCOMPARE(List(f)->count(), 4);
    QCOMPARE(f.ProjList[3].substr(0, 2), std::string("\"#"));
    QVERIFY(Ok(f)->isEnabled());
    // Setting the filter again reapplies it, and the switched-off row drops out.
    Filter(f)->setText("");
    Filter(f)->setText("#");
    QCOMPARE(Texts(f), (QStringList{"2000/5 (EPSG:2176)", "1992 (EPSG:2180)", "WGS84"}));
}

void TestProjections::clearButtonFollowsFilter()
{
    TScratch s;
    s.UseUserFile(Fixture("proj_mixed.txt"));
    TProjectionsFrm f;
    f.show();
    // The filter's clear action is enabled only while the filter holds text. Triggering it empties
    // the filter and brings all six rows back.
    QAction* clear = f.findChild<QAction*>("EditFilterTextRightButton");
    QVERIFY(clear);
    QVERIFY(!clear->isEnabled());
    Filter(f)->setText("1992");
    QVERIFY(clear->isEnabled());
    QCOMPARE(List(f)->count(), 1);
    clear->trigger();
    QVERIFY(Filter(f)->text().isEmpty());
    QVERIFY(!clear->isEnabled());
    QCOMPARE(List(f)->count(), 6);
}

void TestProjections::moves_data()
{
    // lines is the whole file, filter the text typed before moving, row the selected row, moves a
    // sequence of U and D clicks, expected the lines afterwards and selected the current row at
    // the end.
    QTest::addColumn<Lines>("lines");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("moves");
    QTest::addColumn<Lines>("expected");
    QTest::addColumn<int>("selected");
    // Every listed line gets the same valid tail, so only the names and their order matter.
    const std::string t = " 0 0 0 0 0 \"+proj=longlat\"";
    const std::string A = "A" + t, B = "B" + t, C = "C" + t, offB = "#B" + t;
    // A move takes the selected row's line out and puts it back right after the next shown row's
    // line, or right before the previous one's. Comments, empty lines and hidden lines therefore
    // keep their places among the lines that do not move. Here A goes after B and the comment ends
    // up first; moving A back up puts it before B, not before the comment.
    QTest::newRow("down past a comment")
        << Lines{A, ";c", B, C} << "" << 0 << "D" << Lines{";c", B, A, C} << 1;
    QTest::newRow("up past a comment")
        << Lines{A, ";c", B, C} << "" << 1 << "U" << Lines{B, A, ";c", C} << 0;
    QTest::newRow("down twice") << Lines{A, B, ";c", C} << "" << 0 << "DD"
                                << Lines{B, ";c", C, A} << 2;
    QTest::newRow("up twice") << Lines{A, ";c", B, C} << "" << 2 << "UU"
                              << Lines{C, A, ";c", B} << 0;
    QTest::newRow("down and back up keeps the comment first")
        << Lines{A, ";c", B} << "" << 0 << "DU" << Lines{";c", A, B} << 0;
    QTest::newRow("switched-off row moves with its state")
        << Lines{A, offB} << "" << 1 << "U" << Lines{offB, A} << 0;
    // Under filter A, only A1 and A2 are rows; B is hidden and is passed over.
    QTest::newRow("up past a hidden line")
        << Lines{"A1" + t, B, "A2" + t} << "A" << 1 << "U" << Lines{"A2" + t, "A1" + t, B} << 0;
    QTest::newRow("down past a hidden line")
        << Lines{"A1" + t, B, "A2" + t} << "A" << 0 << "D" << Lines{B, "A2" + t, "A1" + t} << 1;
    // The blank line ends the list, so C is not a row and A stops after B.
    QTest::newRow("empty line kept, blank line still ends")
        << Lines{A, "", B, "  ", C} << "" << 0 << "D" << Lines{"", B, A, "  ", C} << 1;
    QTest::newRow("up at the first row does nothing")
        << Lines{A, B} << "" << 0 << "U" << Lines{A, B} << 0;
    QTest::newRow("down at the last row does nothing")
        << Lines{A, B} << "" << 1 << "D" << Lines{A, B} << 1;
}

void TestProjections::moves()
{
    QFETCH(Lines, lines);
    QFETCH(QString, filter);
    QFETCH(int, row);
    QFETCH(QString, moves);
    QFETCH(Lines, expected);
    QFETCH(int, selected);
    TScratch s;
    s.UseUserFile(Join(lines));
    TProjectionsFrm f;
    f.show();
    Filter(f)->setText(filter);
    List(f)->setCurrentRow(row);
    for (QChar m : moves) {
        // A button is clicked only while it is enabled, as a user could.
        QToolButton* button = m == 'U' ? Up(f) : Down(f);
        if (button->isEnabled())
            button->click();
    }
    QCOMPARE(f.ProjList, expected);
    QCOMPARE(List(f)->currentRow(), selected);
    // The rows still name their lines, in the same order as the file.
    for (int i = 0; i < List(f)->count(); ++i) {
        // Each row's text must still equal the first field of the line its ProjIdList entry points
        // to, without a leading hash, and its check state must match that hash.
        std::string name = GetField(f.ProjList[static_cast<std::size_t>(f.ProjIdList[i])], 0, 1);
        const bool on = name[0] != '#';
        if (!on)
            name.erase(0, 1);
        QCOMPARE(List(f)->item(i)->text(), QString::fromStdString(name));
        QCOMPARE(List(f)->item(i)->checkState() == Qt::Checked, on);
    }
    // Only a changed list is written, and the saved file must equal the expected lines, each
    // ending in LF.
    if (f.ProjList != lines) {
        QVERIFY(Ok(f)->isEnabled());
        Ok(f)->click();
        QCOMPARE(ReadBytes(s.UserFile()), Join(expected));
    }
}

void TestProjections::moveButtonsFollowSelection_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("up");
    QTest::addColumn<bool>("down");
    // Row -1 clears the selection and disables both buttons; with six rows, row 5 is the last.
    QTest::newRow("none") << -1 << false << false;
    QTest::newRow("first") << 0 << false << true;
    QTest::newRow("middle") << 2 << true << true;
    QTest::newRow("last") << 5 << true << false;
}

void TestProjections::moveButtonsFollowSelection()
{
    QFETCH(int, row);
    QFETCH(bool, up);
    QFETCH(bool, down);
    TScratch s;
    s.UseUserFile(Fixture("proj_mixed.txt"));
    TProjectionsFrm f;
    f.show();
    // Holding a move button repeats the move, every 10 ms for Up.
    QVERIFY(Up(f)->autoRepeat());
    QVERIFY(Down(f)->autoRepeat());
    QCOMPARE(Up(f)->autoRepeatInterval(), 10);
    List(f)->setCurrentRow(row);
    QCOMPARE(Up(f)->isEnabled(), up);
    QCOMPARE(Down(f)->isEnabled(), down);
}

void TestProjections::moveWithoutSelectionDoesNothing()
{
    TScratch s;
    s.UseUserFile(Fixture("proj_mixed.txt"));
    TProjectionsFrm f;
    f.show();
    const Lines before = f.ProjList;
    List(f)->setCurrentRow(2);
    // The filter hides the current row, so neither button may move anything.
    Filter(f)->setText("2000");  // the selected row is filtered out
    Up(f)->click();
    Down(f)->click();
    QCOMPARE(f.ProjList, before);
}

void TestProjections::allOnAllOffRewriteShownLines_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<bool>("on");
    QTest::addColumn<QList<int>>("changedLines");
    QTest::addColumn<bool>("okEnabled");
    QTest::newRow("all off") << "" << false << QList<int>{1, 3, 6, 8} << true;
    QTest::newRow("all on") << "" << true << QList<int>{2, 4} << true;
    QTest::newRow("shown only, off") << "2000" << false << QList<int>{1} << true;
    QTest::newRow("shown only, on") << "lokalny" << true << QList<int>{4} << true;
    QTest::newRow("empty list") << "zzz" << false << QList<int>{} << false;
}

void TestProjections::allOnAllOffRewriteShownLines()
{
    QFETCH(QString, filter);
    QFETCH(bool, on);
    QFETCH(QList<int>, changedLines);
    QFETCH(bool, okEnabled);
    TScratch s;
    s.UseUserFile(Fixture("proj_mixed.txt"));
    TProjectionsFrm f;
    f.show();
    Filter(f)->setText(filter);
    const Lines before = f.ProjList;
    // Only rows shown under the filter are switched. Lines of hidden rows, comments and lines
    // after the blank line must stay as they were.
    Action(f, on ? "MenuItemAllOn" : "MenuItemAllOff")->trigger();
    for (const auto& r : Rows(f))
        QCOMPARE(r.checked, on);
    for (int i = 0; i < static_cast<int>(before.size()); ++i) {
        const auto& line = f.ProjList[static_cast<std::size_t>(i)];
        const auto& old = before[static_cast<std::size_t>(i)];
        if (changedLines.contains(i))
            QCOMPARE(line, SwitchProjLine(old, on));
        else
            QCOMPARE(line, old);
        QVERIFY(line != old || !changedLines.contains(i));
    }
    QCOMPARE(Ok(f)->isEnabled(), okEnabled);
}

void TestProjections::okWritesCancelLeaves_data()
{
    QTest::addColumn<bool>("ok");
    QTest::newRow("OK") << true;
    QTest::newRow("Cancel") << false;
}

void TestProjections::okWritesCancelLeaves()
{
    QFETCH(bool, ok);
    TScratch s;
    const std::string original = Fixture("proj_mixed.txt");
    s.UseUserFile(original);
    // The responder receives the dialog that ShowProjectionsDialog shows and returns its result;
    // here it unchecks row 0, checks row 3 and presses OK or Cancel.
    SetModalResponder([ok](QDialog& d) {
        auto& f = static_cast<TProjectionsFrm&>(d);
        d.show();
        SetChecked(f, 0, false);
        SetChecked(f, 3, true);
        (ok ? Ok(f) : f.findChild<QPushButton*>("ButtonCancel"))->click();
        return d.result();
    });
    // True only when OK wrote the file.
    const bool changed = ShowProjectionsDialog();
    QCOMPARE(changed, ok);
    std::string text = original;
    if (ok) {
        auto replace = [&text](const std::string& from, const std::string& to) {
            text.replace(text.find(from), from.size(), to);
        };
        // The leading LF anchors the match at the start of a line. The second replace removes the
        // hash from the quoted name, written in the fixture's own byte form.
        replace("\n2000/5 ", "\n#2000/5 ");
        replace("\"#Uk\xb3" "ad lokalny B\"", "\"Uk\xb3" "ad lokalny B\"");
    }
    QCOMPARE(ReadBytes(s.UserFile()), text);
    // No temporary file is left beside the list.
    int files = 0;
    for (const auto& e : fs::directory_iterator(s.UserDir()))
        files += e.is_regular_file() ? 1 : 0;
    QCOMPARE(files, 1);
}

void TestProjections::keepsEncodingAndLineBreaks_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("expected");
    // Single-byte text with CR LF breaks: switching row 0 off may add only the hash and must keep
    // every other byte, the comment line included.
    QTest::newRow("ANSI, CR LF")
        << QByteArray("\"Uk\xb3" "ad A\" 1 2 3 4 0 \"x\"\r\n;\xb3\r\nB 1 2 3 4 0 \"y\"\r\n")
        << QByteArray("\"#Uk\xb3" "ad A\" 1 2 3 4 0 \"x\"\r\n;\xb3\r\nB 1 2 3 4 0 \"y\"\r\n");
    // UTF-8 with a byte-order mark and no final line break: saving keeps the mark and ends the
    // last line with an LF.
    QTest::newRow("UTF-8 with mark, LF")
        << QByteArray("\xef\xbb\xbf\"Uk\xc5\x82" "ad A\" 1 2 3 4 0 \"x\"\nB 1 2 3 4 0 \"y\"")
        << QByteArray("\xef\xbb\xbf\"#Uk\xc5\x82" "ad A\" 1 2 3 4 0 \"x\"\nB 1 2 3 4 0 \"y\"\n");
}

void TestProjections::keepsEncodingAndLineBreaks()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, expected);
    TScratch s;
    s.UseUserFile(bytes.toStdString());
    TProjectionsFrm f;
    f.show();
    // Both encodings must show the same name.
    QCOMPARE(List(f)->item(0)->text(), QString("Układ A"));
    SetChecked(f, 0, false);
    Ok(f)->click();
    QVERIFY(f.Changed);
    QCOMPARE(QByteArray::fromStdString(ReadBytes(s.UserFile())), expected);
}

void TestProjections::failedWriteKeepsDialogOpen()
{
    TScratch s;
    s.UseUserFile(Fixture("proj_mixed.txt"));
    TProjectionsFrm f;
    f.show();
    SetChecked(f, 0, false);
    // The file can no longer be replaced: a folder stands in its place.
    fs::remove(s.UserFile());
    fs::create_directory(s.UserFile());
    // The write fails, so the dialog reports one error naming the file, stays open and reports no
    // change.
    Ok(f)->click();
    QVERIFY(!f.Changed);
    QVERIFY(f.isVisible());
    QCOMPARE(messages_.asked.size(), std::size_t(1));
    QCOMPARE(messages_.asked[0].type, mtError);
    QVERIFY(messages_.asked[0].text.contains("proj.txt"));
}

void TestProjections::unreadableListClosesTheDialog()
{
    TScratch s;
    s.UseUserFile(Fixture("proj_mixed.txt"));
    // Reading fails because the path is a folder. The result is one error naming proj.txt and an
    // empty list with OK disabled, and the dialog later closes itself, which QTRY_VERIFY polls
    // for. The folder is left in place.
    fs::remove(s.UserFile());
    fs::create_directory(s.UserFile());
    TProjectionsFrm f;
    f.show();
    QCOMPARE(messages_.asked.size(), std::size_t(1));
    QCOMPARE(messages_.asked[0].type, mtError);
    QVERIFY(messages_.asked[0].text.contains("proj.txt"));
    QCOMPARE(List(f)->count(), 0);
    QVERIFY(!Ok(f)->isEnabled());
    QTRY_VERIFY(!f.isVisible());
    QVERIFY(!f.Changed);
    QVERIFY(fs::is_directory(s.UserFile()));
}

void TestProjections::outsideEditIsNotOverwrittenSilently()
{
    TScratch s;
    s.UseUserFile(Fixture("proj_mixed.txt"));
    const std::string edited = "Edited 0 0 0 0 0 \"+proj=longlat\"\n";
    // The same steps run twice, each time with a fresh dialog: first answering No to the overwrite
    // warning, then Yes.
    for (int answer : {mrNo, mrYes}) {
        TProjectionsFrm f;
        f.show();
        SetChecked(f, 0, false);
        // The file changes after the dialog has read it, and OK must notice this and warn.
        WriteBytes(s.UserFile(), edited);
        messages_.answer = answer;
        messages_.asked.clear();
        Ok(f)->click();
        QCOMPARE(messages_.asked.size(), std::size_t(1));
        QCOMPARE(messages_.asked[0].type, mtWarning);
        if (answer == mrNo) {
            QCOMPARE(ReadBytes(s.UserFile()), edited);
            QVERIFY(!f.Changed);
            QVERIFY(f.isVisible());
            // The fixture is put back so that the Yes round reads the same list.
            WriteBytes(s.UserFile(), Fixture("proj_mixed.txt"));
        } else {
            std::string expected = Fixture("proj_mixed.txt");
            // Yes writes the dialog's version, with a hash before the first 2000/5 line, and
            // discards the outside edit.
            expected.insert(expected.find("2000/5 "), "#");
            QCOMPARE(ReadBytes(s.UserFile()), expected);
            QVERIFY(f.Changed);
        }
    }
}

void TestProjections::userCopyOnFirstOpening_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<bool>("userHasOwn");
    QTest::newRow("from the all-users folder") << "common" << false;
    QTest::newRow("from the program's Transf") << "progtransf" << false;
    QTest::newRow("from the program folder") << "prog" << false;
    QTest::newRow("the user's own copy is kept") << "common" << true;
}

void TestProjections::userCopyOnFirstOpening()
{
    QFETCH(QString, where);
    QFETCH(bool, userHasOwn);
    TScratch s;
    // The shared list goes into one of the three folders searched when the user has no copy, with
    // a Grids folder beside it.
    const std::string dir = where == "common"       ? s.CommonDir()
                            : where == "progtransf" ? s.ProgTransfDir()
                                                    : s.ProgDir();
    const std::string shared = Fixture("proj_mixed.txt");
    const std::string own = "Own 0 0 0 0 0 \"+proj=longlat\"\n";
    WriteBytes(dir + "/proj.txt", shared);
    WriteBytes(dir + "/Grids/grid.gsb", "grid");
    if (userHasOwn)
        WriteBytes(s.UserFile(), own);
    QStringList seen;
    SetModalResponder([&seen](QDialog& d) {
        d.show();
        seen = Texts(static_cast<TProjectionsFrm&>(d));
        d.reject();
        return int(mrCancel);
    });
    // Cancel in the responder makes ShowProjectionsDialog return false. By then, opening has
    // already set TransfDir to the user's folder and copied proj.txt there unless a copy existed.
    // The Grids folder is not copied, and the source file is left as it was.
    QVERIFY(!ShowProjectionsDialog());
    QCOMPARE(TransfDir, s.UserDir());
    QCOMPARE(ReadBytes(s.UserFile()), userHasOwn ? own : shared);
    QCOMPARE(ReadBytes(dir + "/proj.txt"), shared);
    QVERIFY(!fs::exists(s.UserDir() + "/Grids"));
    // Six rows come from the shared list and one from the user's own.
    QCOMPARE(seen.size(), userHasOwn ? 1 : 6);
}

void TestProjections::noListAnywhere()
{
    TScratch s;
    bool shown = false;
    // The responder only notes whether a dialog was shown.
    SetModalResponder([&shown](QDialog&) {
        shown = true;
        return int(mrCancel);
    });
    // With no list in any folder, no dialog is shown, one engine message is issued, TransfDir
    // stays empty and no user folder is made.
    QVERIFY(!ShowProjectionsDialog());
    QVERIFY(!shown);
    QCOMPARE(engineMessages_.size(), std::size_t(1));
    QVERIFY(TransfDir.empty());
    QVERIFY(!fs::exists(s.UserDir()));
}

void TestProjections::restoreDefaults_data()
{
    QTest::addColumn<bool>("shared");
    QTest::addColumn<bool>("program");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("restored");
    QTest::newRow("yes, from the shared copy") << true << true << int(mrYes) << true;
    QTest::newRow("no") << true << true << int(mrNo) << false;
    QTest::newRow("yes, from the program's copy") << false << true << int(mrYes) << true;
    QTest::newRow("yes, no copy anywhere") << false << false << int(mrYes) << false;
}

void TestProjections::restoreDefaults()
{
    QFETCH(bool, shared);
    QFETCH(bool, program);
    QFETCH(int, answer);
    QFETCH(bool, restored);
    TScratch s;
    const std::string defaults = Fixture("proj_mixed.txt");
    // Two lines that differ from every default copy, so the test can tell whether the user file
    // was replaced.
    const std::string own = "Own 0 0 0 0 0 \"+proj=longlat\"\nMine 0 0 0 0 0 \"+proj=longlat\"\n";
    // The shared copy wins over the program's, which serves without it.
    if (shared)
        WriteBytes(s.CommonDir() + "/proj.txt", defaults);
    // When a shared copy exists, the program's copy holds a different line, so a restore from the
    // wrong copy would fail the comparison.
    if (program)
        WriteBytes(s.ProgTransfDir() + "/proj.txt", shared ? std::string("Other 0 0 0 0 0 \"+proj=longlat\"\n") : defaults);
    s.UseUserFile(own);
    messages_.answer = answer;
    QStringList after;
    SetModalResponder([&after](QDialog& d) {
        auto& f = static_cast<TProjectionsFrm&>(d);
        d.show();
        SetChecked(f, 0, false);  // dropped by the reload
        // Triggering the menu item asks one yes/no warning, whose answer comes from
        // messages_.answer.
        Action(f, "MenuItemRestoreDefaults")->trigger();
        after = Texts(f);
        d.reject();
        return int(mrCancel);
    });
    const bool changed = ShowProjectionsDialog();
    QCOMPARE(messages_.asked.size(), std::size_t(1));
    // The question's caption, type, buttons and text are all fixed.
    QCOMPARE(messages_.asked[0].caption, QString("?"));
    QCOMPARE(messages_.asked[0].type, mtWarning);
    QCOMPARE(messages_.asked[0].buttons, unsigned(mbYes | mbNo));
    QCOMPARE(messages_.asked[0].text,
             QString("Czy jesteś pewien, że chcesz przywrócić domyślne ustawienia układów?"));
    // Yes copies the default list over the user's file when a default exists. On No, or with no
    // copy anywhere, the user's two lines stay and ShowProjectionsDialog returns false.
    QCOMPARE(ReadBytes(s.UserFile()), restored ? defaults : own);
    QCOMPARE(changed, restored);
    QCOMPARE(TransfDir, s.UserDir());
    // Yes reloads the list (the switch made before is gone); No keeps it.
    const QStringList defaultRows{"2000/5 (EPSG:2176)", "2000/6 (EPSG:2177)", "Układ lokalny A",
                                  "Układ lokalny B",    "1992 (EPSG:2180)",   "WGS84"};
    const QStringList ownRows{"Own", "Mine"};
    QCOMPARE(after, restored ? defaultRows : ownRows);
}

void TestProjections::desktopOpensFileAndFolder()
{
    TScratch s;
    s.UseUserFile(Fixture("proj_mixed.txt"));
    const std::string log = s.Root() + "/opened.txt";
    const std::string opener = s.Root() + "/opener.sh";
    // The opener is a shell script that appends each argument it receives, one per line, to a log;
    // the environment variable set next points the program's opener at it.
    WriteBytes(opener, "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + log + "'\n");
    ::chmod(opener.c_str(), 0700);
    ::setenv("DORVIK_OPENER", opener.c_str(), 1);
    TProjectionsFrm f;
    f.show();
    // The opener runs as a separate process, so the log is polled for up to five seconds. Editing
    // passes the user's file, and opening the location passes its folder.
    Action(f, "MenuItemEditCfgFile")->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(QString::fromStdString(ReadBytes(log)),
                              QString::fromStdString(s.UserFile() + "\n"), 5000);
    Action(f, "MenuItemOpenCfgLocation")->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(QString::fromStdString(ReadBytes(log)),
                              QString::fromStdString(s.UserFile() + "\n" + s.UserDir() + "\n"),
                              5000);
    ReapStartedPrograms();
    // Neither reloads or changes the list.
    QVERIFY(!Ok(f)->isEnabled());
    QVERIFY(messages_.asked.empty());
}

void TestProjections::editWithoutAProgramSaysSo()
{
    TScratch s;
    s.UseUserFile(Fixture("proj_mixed.txt"));
    ::setenv("DORVIK_OPENER", (s.Root() + "/no-such-opener").c_str(), 1);
    TProjectionsFrm f;
    f.show();
    // With the opener variable pointing at a path that does not exist, the edit action reports one
    // error whose text names the user's file.
    Action(f, "MenuItemEditCfgFile")->trigger();
    QCOMPARE(messages_.asked.size(), std::size_t(1));
    QCOMPARE(messages_.asked[0].type, mtError);
    QCOMPARE(messages_.asked[0].text,
             QString::fromStdString("Nie ma programu, który otworzyłby plik " + s.UserFile() + "."));
}

void TestProjections::outsideEditReachesTheCallerOnClose_data()
{
    QTest::addColumn<bool>("edit");
    QTest::newRow("edited outside") << true;
    QTest::newRow("untouched") << false;
}

// The list file edited in another program while the dialog is open, then
// the dialog closed without a change of its own: the caller reloads.
void TestProjections::outsideEditReachesTheCallerOnClose()
{
    QFETCH(bool, edit);
    TScratch s;
    s.UseUserFile(Fixture("proj_mixed.txt"));
    const std::string edited = "Edited 0 0 0 0 0 \"+proj=longlat\"\n";
    // Starts true so that the check fails if the responder never runs.
    bool okEnabled = true;
    SetModalResponder([&](QDialog& d) {
        auto& f = static_cast<TProjectionsFrm&>(d);
        d.show();
        if (edit)
            WriteBytes(s.UserFile(), edited);
        // An outside edit is not a change made in the dialog, so OK stays disabled.
        okEnabled = Ok(f)->isEnabled();
        f.findChild<QPushButton*>("ButtonCancel")->click();
        return d.result();
    });
    // Cancel still returns true when the file changed while the dialog was open, and the outside
    // content is kept.
    QCOMPARE(ShowProjectionsDialog(), edit);
    QVERIFY(!okEnabled);
    QCOMPARE(ReadBytes(s.UserFile()), edit ? edited : Fixture("proj_mixed.txt"));
}

// QTEST_MAIN builds main for this class. The moc include is needed because the Q_OBJECT class is
// declared in this .cpp file.
QTEST_MAIN(TestProjections)
#include "tst_projections.moc"
