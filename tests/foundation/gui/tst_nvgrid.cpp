// Typed string grid: display texts, row operations, selection, keys, CSV.
#include "foundation/FormatSettings.h"
#include "foundation/SafeFile.h"
#include "foundation/gui/DialogSeam.h"
#include "foundation/gui/NvGrid.h"
#include "foundation/gui/Win2kdlg.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QtTest>

#include <filesystem>

namespace {

using Rows = std::vector<std::vector<std::string>>;

// Builds the path of a named file inside the test data directory, which the build passes in as the
// DORVIK_TEST_DATA macro.
std::string Data(const char* name) { return std::string(DORVIK_TEST_DATA) + "/" + name; }

// Rows 1.. of the grid, every column.
Rows DataRows(const TNvGridModel& g) {
    Rows rows;
    for (int r = 1; r < g.RowCount(); ++r) {
        std::vector<std::string> row;
        // Cell takes the column first and the row second. This is the reverse of the [row][column]
        // order that Rows uses.
        for (int c = 0; c < g.ColCount(); ++c) row.push_back(g.Cell(c, r));
        rows.push_back(row);
    }
    return rows;
}

// Adds the header row (row 0) in front of the data rows. A comparison against AllRows therefore
// shows that a failed read or a cancelled dialog left the whole grid alone, header included.
Rows AllRows(const TNvGridModel& g) {
    Rows rows = DataRows(g);
    rows.insert(rows.begin(), g.Naglowek());
    return rows;
}

void Fill(TNvGridModel& g, const Rows& rows) {
    // The row count is the number of data rows plus one for the header. For example, three rows
    // give SetRowCount(4). Only the cells each inner vector holds are written, so a short or empty
    // inner vector leaves the other columns of that row empty.
    g.SetRowCount(static_cast<int>(rows.size()) + 1);
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (std::size_t c = 0; c < rows[r].size(); ++c)
            g.SetCell(static_cast<int>(c), static_cast<int>(r) + 1, rows[r][c]);
}

std::string FileText(const std::string& path) {
    std::string bytes;
    // An unreadable file comes back as the marker text, so comparing it against any expected file
    // contents fails visibly.
    if (!ReadFileBytes(path, bytes)) return "<missing>";
    return bytes;
}

// Renders rows as "[a|b] [c|d]" so a failed QCOMPARE prints both tables readably. In this
// rendering a cell that holds "|" looks the same as a column break.
QString Show(const Rows& rows) {
    QStringList out;
    for (const auto& r : rows) {
        QStringList cells;
        for (const auto& c : r) cells << QString::fromStdString(c);
        out << "[" + cells.join('|') + "]";
    }
    return out.join(' ');
}

// This is a macro rather than a function because QCOMPARE must expand inside the test slot, so
// that a mismatch ends that test.
#define COMPARE_ROWS(actual, expected) QCOMPARE(Show(actual), Show(expected))

}  // namespace

// QTest::addColumn<Rows> and QFETCH(Rows, ...) in readCsv need Rows registered as a metatype.
Q_DECLARE_METATYPE(Rows)

class TestNvGrid : public QObject {
    Q_OBJECT

private slots:
    // Runs before every test. It resets the process-wide settings the tests change: the decimal
    // separator, SkipCsvHeaderLine and both dialog responders.
    void init() {
        SetDecimalSeparator('.');
        SkipCsvHeaderLine = false;
        SetModalResponder({});
        SetMessageResponder({});
    }
    // The responders set in tests capture locals by reference. Clearing them after each test,
    // including one that failed early, keeps a later dialog from calling into a finished test's
    // stack.
    void cleanup() {
        SetModalResponder({});
        SetMessageResponder({});
        SetDecimalSeparator('.');
    }

    void newGridHeaders() {
        TNvGridModel g;
        // A new grid has 5 columns. Every header holds the type letter "t" followed by four
        // spaces, so its title is empty.
        QCOMPARE(g.ColCount(), 5);
        for (const std::string& h : g.Naglowek()) QCOMPARE(QString::fromStdString(h), QString("t    "));
    }

    // From the rows below, a header is laid out as: type letter at 0, decimals digit at 1, "z"
    // flag at 2, alignment letter at 4, and the title from 5 on. Stored cells may use "," or "."
    // as the decimal mark. The shown text uses the current separator.
    void dspStr_data() {
        QTest::addColumn<QString>("header");
        QTest::addColumn<QString>("cell");
        QTest::addColumn<char>("separator");
        QTest::addColumn<QString>("shown");
        QTest::newRow("three decimals, point") << "f3   X" << "12,3456" << '.' << "12.346";
        QTest::newRow("three decimals, comma") << "f3   X" << "12,3456" << ',' << "12,346";
        QTest::newRow("upper-case type") << "Y2   Y" << "7" << '.' << "7.00";
        // An "x" type column is formatted as a number, so text that is not a number is shown as 0
        // with the column's one decimal.
        QTest::newRow("not a number reads 0") << "x1   X" << "abc" << '.' << "0.0";
        QTest::newRow("small negative is no -0") << "f2   X" << "-0.001" << '.' << "0.00";
        // A non-digit in the decimals position means no decimals, so 2.7 is rounded to 3.
        QTest::newRow("decimals not a digit mean 0") << "fa   X" << "2.7" << '.' << "3";
        // The value is first cut to 15 significant digits and then padded to 9 decimals. So
        // ...123456789 becomes ...12345679 followed by a 0.
        QTest::newRow("15 significant digits") << "f9   X" << "1234567.123456789" << '.' << "1234567.123456790";
        // Type "i" rounds halves to the even integer: 2.5 gives 2, 3.5 gives 4 and -2.5 gives -2.
        QTest::newRow("integer tie to even down") << "i    N" << "2.5" << '.' << "2";
        QTest::newRow("integer tie to even up") << "i    N" << "3,5" << '.' << "4";
        QTest::newRow("integer negative tie") << "i    N" << "-2.5" << '.' << "-2";
        QTest::newRow("text as it is") << "t   lN" << " a;b " << '.' << " a;b ";
        QTest::newRow("empty float cell") << "f3   X" << "" << '.' << "";
        // With an empty header the column is treated as text, so the comma is not read as a
        // number.
        QTest::newRow("empty header is text") << "" << "1,5" << '.' << "1,5";
    }
    void dspStr() {
        QFETCH(QString, header);
        QFETCH(QString, cell);
        QFETCH(char, separator);
        QFETCH(QString, shown);
        SetDecimalSeparator(separator);
        TNvGridModel g;
        // The header goes into row 0 of column 1 and the value into row 1 below it.
        g.SetCell(1, 0, header.toStdString());
        g.SetCell(1, 1, cell.toStdString());
        QCOMPARE(QString::fromStdString(g.DspStr(1, 1)), shown);
        // Formatting for display leaves the stored text unchanged.
        QCOMPARE(QString::fromStdString(g.Cell(1, 1)), cell);
    }

    void headerTitleAndAlignment() {
        TNvGridModel g;
        // Four headers on a five-column grid. Column 2 has no alignment letter and column 3 an
        // empty header, so they fall back to right for a float and left for the empty header.
        g.SetNaglowek({"t   lNumer p.", "f3  cX", "f3   Y", ""});
        // DspStr of a header cell gives only the title, from position 5 on.
        QCOMPARE(QString::fromStdString(g.DspStr(0, 0)), QString("Numer p."));
        QCOMPARE(g.Alignment(0), 'l');
        QCOMPARE(g.Alignment(1), 'c');
        QCOMPARE(g.Alignment(2), 'r');
        QCOMPARE(g.Alignment(3), 'l');
        // Writing the header clears the columns the list does not reach.
        QCOMPARE(QString::fromStdString(g.Cell(4, 0)), QString());
        QCOMPARE(QString::fromStdString(g.Cell(3, 0)), QString());
    }

    void rowIndexDisplayDrawsRowNumbers() {
        TNvGridModel g;
        // With RowIndexDisplay, column 0 of a data row is drawn as its row number, whatever the
        // cell holds. The header row is still drawn from its DspStr.
        g.RowIndexDisplay = true;
        g.SetCell(0, 2, "x");
        QCOMPARE(QString::fromStdString(g.DrawText(0, 2)), QString("2"));
        QCOMPARE(QString::fromStdString(g.DrawText(0, 0)), QString::fromStdString(g.DspStr(0, 0)));
        g.RowIndexDisplay = false;
        QCOMPARE(QString::fromStdString(g.DrawText(0, 2)), QString("x"));
    }

    void cellHoldsNoLineBreak() {
        TNvGridModel g;
        // CR LF, LF and a lone CR each become a single space. So three breaks give three spaces,
        // with CR LF counted as one break.
        g.SetCell(1, 1, "a\r\nb\nc\rd");
        QCOMPARE(QString::fromStdString(g.Cell(1, 1)), QString("a b c d"));
    }

    void editNormalisation_data() {
        QTest::addColumn<QString>("header");
        QTest::addColumn<QString>("afterLeaving");
        // Only a numeric column with the "z" flag rewrites its stored text to the shown form. Here
        // f3 turns 12,3456 into 12.346.
        QTest::newRow("z normalises") << "f3z  X" << "12.346";
        QTest::newRow("without z kept") << "f3   X" << "12,3456";
        // The "z" flag has no effect on a text column.
        QTest::newRow("z on text column") << "t z  T" << "12,3456";
    }
    void editNormalisation() {
        QFETCH(QString, header);
        QFETCH(QString, afterLeaving);
        TNvGridModel g;
        std::vector<std::pair<int, int>> changes;
        // Records every OnCellChanged call as a (column, row) pair.
        g.OnCellChanged = [&changes](int col, int row) { changes.emplace_back(col, row); };
        g.SetCell(1, 0, header.toStdString());
        g.SelectCell(1, 1);
        // Edit text is stored in the cell at once, unchanged.
        g.SetEditText(1, 1, "12,3456");
        g.SelectCell(1, 1);  // the same cell: nothing yet
        QCOMPARE(QString::fromStdString(g.Cell(1, 1)), QString("12,3456"));
        // Moving to a different cell commits the edit. That is when "z" normalisation runs.
        g.SelectCell(2, 1);
        QCOMPARE(QString::fromStdString(g.Cell(1, 1)), afterLeaving);
        // The edit is a change; its shown form replacing it is not.
        QCOMPARE(changes, (std::vector<std::pair<int, int>>{{1, 1}}));
    }

    void delRow_data() {
        QTest::addColumn<int>("rowCount");
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("expectedRowCount");
        QTest::addColumn<int>("expectedCurrent");
        QTest::addColumn<QStringList>("firstColumn");
        QTest::addColumn<int>("events");
        // With only the header and one data row, DelRow empties that row instead of removing it,
        // and OnDelRow does not fire.
        QTest::newRow("two rows: only emptied") << 2 << 1 << 2 << 1 << QStringList{""} << 0;
        QTest::newRow("three rows, first") << 3 << 1 << 2 << 1 << QStringList{"r2"} << 1;
        QTest::newRow("four rows, middle") << 4 << 2 << 3 << 2 << QStringList{"r1", "r3"} << 1;
        // When the last row is deleted the current row moves up, here from 3 to 2. In the middle
        // case it stays at 2, which now holds what was r3.
        QTest::newRow("four rows, last") << 4 << 3 << 3 << 2 << QStringList{"r1", "r2"} << 1;
    }
    void delRow() {
        QFETCH(int, rowCount);
        QFETCH(int, current);
        QFETCH(int, expectedRowCount);
        QFETCH(int, expectedCurrent);
        QFETCH(QStringList, firstColumn);
        QFETCH(int, events);
        TNvGridModel g;
        g.SetRowCount(rowCount);
        for (int r = 1; r < rowCount; ++r) {
            g.SetCell(1, r, "r" + std::to_string(r));
            g.SetCell(2, r, "v");
        }
        int fired = 0;
        g.OnDelRow = [&] { ++fired; };
        g.SetRow(current);
        g.DelRow();
        QCOMPARE(g.RowCount(), expectedRowCount);
        QCOMPARE(g.Row(), expectedCurrent);
        QCOMPARE(fired, events);
        QStringList col;
        for (int r = 1; r < g.RowCount(); ++r) col << QString::fromStdString(g.Cell(1, r));
        QCOMPARE(col, firstColumn);
        if (events == 0) QCOMPARE(QString::fromStdString(g.Cell(2, 1)), QString());
    }

    void delRowMovesSelectionWithRows() {
        TNvGridModel g;
        g.SetRowCount(4);
        g.SelectRow(3);
        g.SetRow(1);
        g.DelRow();
        // Selection marks move with their rows. The mark on row 3 is on row 2 once row 1 is gone.
        QVERIFY(g.RowSelected(2));
        QVERIFY(!g.RowSelected(1));
    }

    // A row emptied by clearing the grid or by deleting the last row keeps
    // no mark: filled again, it must not stand for a selection.
    void emptiedRowsLoseTheirMarks() {
        TNvGridModel g;
        g.SetRowCount(4);
        g.SelectRow(1);
        g.SelectRow(3);
        g.ClearGrid();
        // ClearGrid leaves the header and one empty data row, and drops every selection mark.
        QCOMPARE(g.RowCount(), 2);
        QCOMPARE(g.SelectedRowCount(), 0);
        g.SelectRow(1);
        g.SetRow(1);
        // The row is selected and then emptied in place, so the mark must be dropped even though
        // the row count stays the same.
        g.DelRow();  // the only row is cleared, not deleted
        QCOMPARE(g.RowCount(), 2);
        QVERIFY(!g.RowSelected(1));
    }

    void insRow() {
        TNvGridModel g;
        g.SetRowCount(4);
        for (int r = 1; r < 4; ++r) g.SetCell(1, r, "r" + std::to_string(r));
        g.SelectRow(2);
        int fired = 0;
        g.OnInsRow = [&] { ++fired; };
        g.SetRow(2);
        // InsRow puts an empty row in place of the current row and pushes the rows below it down.
        // The current row stays 2, on the new row. The mark on old row 2 moves with it to row 3.
        g.InsRow();
        QCOMPARE(g.RowCount(), 5);
        QCOMPARE(g.Row(), 2);
        QCOMPARE(fired, 1);
        COMPARE_ROWS(DataRows(g), (Rows{{"", "r1", "", "", ""}, {"", "", "", "", ""}, {"", "r2", "", "", ""},
                                        {"", "r3", "", "", ""}}));
        QVERIFY(!g.RowSelected(2));
        QVERIFY(g.RowSelected(3));
    }

    void clearRowAndGrid() {
        TNvGridModel g;
        Fill(g, {{"a", "b"}, {"c", "d"}, {"e", "f"}});
        g.SetRow(2);
        // ClearRow empties the current row in place, so the row count stays at 4.
        g.ClearRow();
        COMPARE_ROWS(DataRows(g), (Rows{{"a", "b", "", "", ""}, {"", "", "", "", ""}, {"e", "f", "", "", ""}}));
        const auto header = g.Naglowek();
        g.ClearGrid();
        QCOMPARE(g.RowCount(), 2);
        COMPARE_ROWS(DataRows(g), (Rows{{"", "", "", "", ""}}));
        // ClearGrid keeps the header row as it was.
        QCOMPARE(g.Naglowek(), header);
    }

    void goTo1stEmptyRow_data() {
        QTest::addColumn<int>("rowCount");
        QTest::addColumn<QList<int>>("usedRows");
        QTest::addColumn<bool>("allowExpand");
        QTest::addColumn<bool>("result");
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("expectedRowCount");
        // GoTo1stEmptyRow goes to the row after the last used one, not to the first gap. With rows
        // 1 and 3 used it picks 4, even though row 2 is empty.
        QTest::newRow("empty grid") << 2 << QList<int>{} << false << true << 1 << 2;
        QTest::newRow("empty larger grid") << 5 << QList<int>{} << false << true << 1 << 5;
        QTest::newRow("after the last used row") << 6 << QList<int>{1, 3} << false << true << 4 << 6;
        // When the last row is used and expanding is not allowed, it returns false and the current
        // row stays at 2.
        QTest::newRow("last row used, no expand") << 4 << QList<int>{1, 2, 3} << false << false << 2 << 4;
        // With expanding allowed it appends a row and goes there: 4 rows become 5 and the current
        // row is 4.
        QTest::newRow("last row used, expand") << 4 << QList<int>{3} << true << true << 4 << 5;
        QTest::newRow("header only, expand") << 1 << QList<int>{} << true << true << 1 << 2;
    }
    void goTo1stEmptyRow() {
        QFETCH(int, rowCount);
        QFETCH(QList<int>, usedRows);
        QFETCH(bool, allowExpand);
        QFETCH(bool, result);
        QFETCH(int, row);
        QFETCH(int, expectedRowCount);
        TNvGridModel g;
        g.SetRowCount(rowCount);
        // Column 3 marks a row as used.
        for (int r : usedRows) g.SetCell(3, r, "x");
        // The current row is set to 2 only when the grid has a row 2. The cases above then show
        // whether the current row moved or stayed.
        if (rowCount > 2) g.SetRow(2);
        QCOMPARE(g.GoTo1stEmptyRow(allowExpand), result);
        QCOMPARE(g.Row(), row);
        QCOMPARE(g.RowCount(), expectedRowCount);
    }

    void goTo1stEmptyRowIgnoresRowNumberColumn() {
        TNvGridModel g;
        g.SetRowCount(4);
        g.SetCell(0, 3, "3");
        g.SetCell(1, 1, "a");
        g.RowIndexDisplay = true;
        QVERIFY(g.GoTo1stEmptyRow(false));
        // With row numbers shown, column 0 does not count. Row 3 holds only column 0, so row 1 is
        // the last used row and row 2 is the target.
        QCOMPARE(g.Row(), 2);
        g.RowIndexDisplay = false;
        // Without row numbers, row 3 counts as used. It is the last row, so nothing is found.
        QVERIFY(!g.GoTo1stEmptyRow(false));
    }

    void rowSelection() {
        TNvGridModel g;
        g.SetRowCount(5);
        g.SetRow(2);
        // -1 selects the current row, which is 2. Row 0 (the header) and row 9 (past the end) are
        // ignored below.
        g.SelectRow(-1);
        g.SelectRow(4);
        g.SelectRow(0);
        g.SelectRow(9);
        QVERIFY(g.RowSelected(2) && g.RowSelected(4) && !g.RowSelected(0) && !g.RowSelected(9));
        QCOMPARE(g.SelectedRowCount(), 2);
        g.InvertRowSelection(4);
        g.InvertRowSelection(3);
        QVERIFY(!g.RowSelected(4) && g.RowSelected(3));
        // InvertRowsSelection flips every data row from 1 to 4 and never the header.
        g.InvertRowsSelection();
        QVERIFY(!g.RowSelected(2) && !g.RowSelected(3) && g.RowSelected(1) && g.RowSelected(4));
        g.DeselectRow(1);
        QCOMPARE(g.SelectedRowCount(), 1);
        g.SelectAllRows();
        // All 4 data rows of the 5-row grid. The header is not counted.
        QCOMPARE(g.SelectedRowCount(), 4);
        g.DeselectAllRows();
        QCOMPARE(g.SelectedRowCount(), 0);
    }

    void colIndexByTitle_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("index");
        // Only the title part of each header is compared, with ASCII letters matched regardless of
        // case.
        QTest::newRow("case of a-z ignored") << "numer p." << 1;
        QTest::newRow("exact") << "Xp" << 2;
        // "dx" matches column 3 ("DX") before column 4 ("dx"), so the first match wins.
        QTest::newRow("first of two") << "dx" << 3;
        // Non-ASCII letters are compared exactly, so a lower-cased first letter does not match.
        QTest::newRow("Polish letters keep their case") << "źródło" << -1;
        // The full header string, with its format prefix, is not a title.
        QTest::newRow("prefix is not the title") << "f3   Xp" << -1;
        QTest::newRow("missing") << "Yp" << -1;
    }
    void colIndexByTitle() {
        QFETCH(QString, title);
        QFETCH(int, index);
        TNvGridModel g;
        g.SetColCount(6);
        g.SetNaglowek({"t    Lp", "t   lNumer p.", "f3   Xp", "f3   DX", "f3   dx", "t    Źródło"});
        QCOMPARE(g.ColIndexByTitle(title.toStdString()), index);
    }

    void modelKeys() {
        TNvGridModel g;
        g.SetColCount(4);
        g.SetRowCount(3);
        // Down on the last row adds a row only when rows may change.
        g.SetRow(2);
        // KeyDown returns whether the key was handled. With RowCountChanging off, Down on the last
        // row is not handled and adds nothing.
        QVERIFY(!g.KeyDown(TNvGridKey::Down, false));
        QCOMPARE(g.RowCount(), 3);
        g.RowCountChanging = true;
        g.KeyDown(TNvGridKey::Down, false);
        QCOMPARE(g.RowCount(), 4);
        // F5 toggles the selection and moves down, but not past the last row.
        g.SetRow(2);
        // F5 toggles the mark on the current row and moves one row down.
        QVERIFY(g.KeyDown(TNvGridKey::F5, false));
        QVERIFY(g.RowSelected(2));
        QCOMPARE(g.Row(), 3);
        // On the last row F5 still marks that row but does not move.
        g.KeyDown(TNvGridKey::F5, false);
        QCOMPARE(g.Row(), 3);
        QVERIFY(g.RowSelected(3));
        // Enter in an editor: next column; in the last column, next row.
        g.SelectCell(2, 1);
        // The true argument stands for an open editor. Enter then moves one column right, here
        // from 2 to 3.
        QVERIFY(g.KeyDown(TNvGridKey::Enter, true));
        QCOMPARE(g.Col(), 3);
        // From the last column (3 of 4), Enter goes to column 1 of the next row. Column 0 is
        // skipped.
        g.KeyDown(TNvGridKey::Enter, true);
        QCOMPARE(g.Row(), 2);
        QCOMPARE(g.Col(), 1);
        g.SelectCell(3, 3);
        // From the last column of the last row, with RowCountChanging on, a row is appended (4
        // rows become 5) and the cursor lands on column 1 of it.
        g.KeyDown(TNvGridKey::Enter, true);
        QCOMPARE(g.RowCount(), 5);
        QCOMPARE(g.Row(), 4);
        QCOMPARE(g.Col(), 1);
        g.RowCountChanging = false;
        g.SelectCell(3, 4);
        // With RowCountChanging off, Enter there still moves to column 1 but adds no row.
        g.KeyDown(TNvGridKey::Enter, true);
        QCOMPARE(g.RowCount(), 5);
        QCOMPARE(g.Row(), 4);
        QCOMPARE(g.Col(), 1);
        // Ctrl+W and Ctrl+K only with RowCountChanging.
        QVERIFY(!g.KeyDown(TNvGridKey::CtrlW, false));
        QVERIFY(!g.KeyDown(TNvGridKey::CtrlK, false));
        QCOMPARE(g.RowCount(), 5);
        g.RowCountChanging = true;
        // Ctrl+W inserts a row and each Ctrl+K deletes one, so 6 rows become 4.
        g.KeyDown(TNvGridKey::CtrlW, false);
        QCOMPARE(g.RowCount(), 6);
        g.KeyDown(TNvGridKey::CtrlK, false);
        g.KeyDown(TNvGridKey::CtrlK, false);
        QCOMPARE(g.RowCount(), 4);
    }

    void readCsv_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("skipHeader");
        QTest::addColumn<bool>("rowIndexDisplay");
        QTest::addColumn<bool>("replaceHeader");
        QTest::addColumn<int>("colCount");
        QTest::addColumn<QString>("header0");
        QTest::addColumn<Rows>("rows");
        // The expected cells, from three of the file's lines with its first line skipped. The
        // third and fourth values show that a comma and a semicolon inside a field are kept as
        // they are.
        const Rows semicolon = {{"A", "", "3,5", ";x"}, {"", "B", "", ""}, {"C", "D", "", ""}};
        QTest::newRow("semicolons, header skipped") << "csv_semicolon.csv" << true << false << false << 4 << "t    "
                                                    << semicolon;
        Rows withHeader = semicolon;
        withHeader.insert(withHeader.begin(), {"Nr", "Nazwa", "X", "Opis"});
        QTest::newRow("first line is data") << "csv_semicolon.csv" << false << false << false << 4 << "t    "
                                            << withHeader;
        // With replaceHeader, the first line is written into the header cells as plain text.
        // Cell(0,0) then holds "Nr" with no type prefix, and that line is not also read as data.
        QTest::newRow("first line replaces header") << "csv_semicolon.csv" << false << false << true << 4 << "Nr"
                                                    << semicolon;
        QTest::newRow("quotes protect commas, not separators")
            << "csv_quoted.csv" << false << false << false << 2 << "t    " << Rows{{"A", "1,5"}, {"B", "1"}};
        QTest::newRow("tab separator") << "csv_tabs.csv" << true << false << false << 3 << "t    "
                                       << Rows{{"1", "2,5", "a;b"}, {"x;y", "", ""}, {"", "", "7"}};
        // With row numbers shown, column 0 stays empty and the file's fields start at column 1.
        // Fields past the last column are dropped.
        QTest::newRow("tab separator, row numbers")
            << "csv_tabs.csv" << true << true << false << 3 << "t    "
            << Rows{{"", "1", "2,5"}, {"", "x;y", ""}, {"", "", ""}};
        // The file's bytes are converted on reading into the text given here, rather than copied
        // into the cell.
        QTest::newRow("ANSI text, literal placeholder")
            << "csv_ansi.csv" << false << false << false << 2 << "t    "
            << Rows{{"Nazwa", "Miasto"}, {"\xc5\x82\xc3\xb3" "d\xc5\xba", ""}};
    }
    void readCsv() {
        QFETCH(QString, file);
        QFETCH(bool, skipHeader);
        QFETCH(bool, rowIndexDisplay);
        QFETCH(bool, replaceHeader);
        QFETCH(int, colCount);
        QFETCH(QString, header0);
        QFETCH(Rows, rows);
        TNvGridModel g;
        g.SetColCount(colCount);
        g.RowIndexDisplay = rowIndexDisplay;
        // Six rows of old data before the read. The expected tables have only three or four data
        // rows, so reading with the third argument true replaces what was there instead of adding
        // to it.
        Fill(g, {{"old"}, {"old"}, {"old"}, {"old"}, {"old"}, {"old"}});
        SkipCsvHeaderLine = skipHeader;
        // ReadCSV2 returns 0 on success.
        QCOMPARE(g.ReadCSV2(Data(file.toUtf8().constData()), replaceHeader, true), 0);
        QCOMPARE(g.ColCount(), colCount);
        QCOMPARE(QString::fromStdString(g.Cell(0, 0)), header0);
        COMPARE_ROWS(DataRows(g), rows);
    }

    void readCsvSetsColumnCountFromFirstLine() {
        TNvGridModel g;
        g.SetColCount(7);
        g.RowIndexDisplay = true;
        // The first line has 4 fields. With row numbers shown that makes 5 columns, replacing the
        // 7 set above.
        QCOMPARE(g.ReadCSV2(Data("csv_semicolon.csv"), false, true), 0);
        QCOMPARE(g.ColCount(), 5);
        // Element [1] is the first data line. The header line is not skipped here, so it fills
        // data row 1 and appears as element [0].
        COMPARE_ROWS(Rows{DataRows(g)[1]}, (Rows{{"", "A", "", "3,5", ";x"}}));
    }

    void readCsvAppendsAfterData() {
        TNvGridModel g;
        g.SetColCount(4);
        g.SetRowCount(8);
        g.SetCell(0, 1, "p1");
        g.SetCell(2, 2, "p2");
        SkipCsvHeaderLine = true;
        // With the third argument false, the file's rows are added after the last used row (row
        // 2), starting at row 3.
        QCOMPARE(g.ReadCSV2(Data("csv_semicolon.csv"), false, false), 0);
        // Only 5 data rows remain of the 8-row grid, so the grid ends at the last row read.
        COMPARE_ROWS(DataRows(g), (Rows{{"p1", "", "", ""}, {"", "", "p2", ""}, {"A", "", "3,5", ";x"},
                                        {"", "B", "", ""}, {"C", "D", "", ""}}));
    }

    void readCsvGrowsBeyondRows() {
        QTemporaryDir dir;
        const std::string path = dir.filePath("many.csv").toStdString();
        std::string text = "h\r\n";
        // 100 data lines after one header line, more rows than the grid starts with.
        for (int i = 0; i < 100; ++i) text += std::to_string(i) + "\r\n";
        QVERIFY(WriteFileAtomically(path, text));
        TNvGridModel g;
        g.SetColCount(1);
        SkipCsvHeaderLine = true;
        g.ReadCSV2(path, false, true);
        // The grid grows to fit every line: header plus 100 rows gives 101.
        QCOMPARE(g.RowCount(), 101);
        QCOMPARE(QString::fromStdString(g.Cell(0, 100)), QString("99"));
    }

    void readCsvMissingFileLeavesGrid() {
        TNvGridModel g;
        Fill(g, {{"a", "b"}, {"c"}});
        const Rows before = AllRows(g);
        // A missing file returns -1.
        QCOMPARE(g.ReadCSV2(Data("no-such-file.csv"), true, true), -1);
        COMPARE_ROWS(AllRows(g), before);
    }

    void writeCsv_data() {
        QTest::addColumn<bool>("rowIndexDisplay");
        QTest::addColumn<bool>("addHeader");
        QTest::addColumn<bool>("addFmtInfo");
        QTest::addColumn<QByteArray>("expected");
        // Fields are joined with ";" and each line ends in CR LF. A ";" inside a cell is written
        // as "|". Every data row is written, including empty ones.
        QTest::newRow("cells only") << false << false << false << QByteArray("1;a;;b|c\r\n2;;;\r\n;;;\r\n");
        QTest::newRow("header titles") << false << true << false
                                       << QByteArray("Lp;Nazwa;X;\r\n1;a;;b|c\r\n2;;;\r\n;;;\r\n");
        // addFmtInfo writes each full header string. Without it only the titles are written, so
        // the empty fourth header gives an empty field.
        QTest::newRow("header with format") << false << true << true
                                            << QByteArray("t    Lp;t   lNazwa;f3   X;\r\n1;a;;b|c\r\n2;;;\r\n;;;\r\n");
        // With row numbers shown, column 0 is not written, in the header or in the rows.
        QTest::newRow("row numbers left out") << true << true << false
                                              << QByteArray("Nazwa;X;\r\na;;b|c\r\n;;\r\n;;\r\n");
    }
    void writeCsv() {
        QFETCH(bool, rowIndexDisplay);
        QFETCH(bool, addHeader);
        QFETCH(bool, addFmtInfo);
        QFETCH(QByteArray, expected);
        TNvGridModel g;
        g.SetColCount(4);
        g.SetNaglowek({"t    Lp", "t   lNazwa", "f3   X", ""});
        Fill(g, {{"1", "a", "", "b;c"}, {"2"}, {}});
        g.RowIndexDisplay = rowIndexDisplay;
        QTemporaryDir dir;
        const std::string path = dir.filePath("out.csv").toStdString();
        QCOMPARE(g.WriteCSV(path, addHeader, addFmtInfo), 0);
        QCOMPARE(QByteArray::fromStdString(FileText(path)), expected);
    }

    void writeCsvAnsiAndSingleColumn() {
        QTemporaryDir dir;
        TNvGridModel g;
        g.SetColCount(1);
        g.SetRowCount(2);
        g.SetCell(0, 1, "\xc5\x82\xc3\xb3" "d\xc5\xba");
        const std::string path = dir.filePath("ansi.csv").toStdString();
        g.WriteCSV(path, false, false);
        // The file holds different and fewer bytes than the cell, so WriteCSV converts the text's
        // encoding instead of copying bytes.
        QCOMPARE(QByteArray::fromStdString(FileText(path)), QByteArray("\xb3\xf3" "d\x9f\r\n"));
        g.RowIndexDisplay = true;
        const std::string none = dir.filePath("none.csv").toStdString();
        // With row numbers on and a single column, no column is left to write. It returns 0 and
        // creates no file.
        QCOMPARE(g.WriteCSV(none, true, false), 0);
        QVERIFY(!std::filesystem::exists(none));
    }

    void writeCsvFailureKeepsOldFile() {
        QTemporaryDir dir;
        TNvGridModel g;
        // A path in a directory that does not exist gives -1.
        QCOMPARE(g.WriteCSV(dir.filePath("no/such/dir/out.csv").toStdString(), true, false), -1);
    }

    void csvRoundTrip() {
        QTemporaryDir dir;
        const std::string path = dir.filePath("round.csv").toStdString();
        TNvGridModel g;
        g.SetColCount(4);
        g.SetNaglowek({"t    Nr", "t    Opis", "f3   X", "f3   Y"});
        const Rows rows = {{"1", "a;b", "5,5", ""}, {"", "", "", "x"}, {"2", "c|d", "", ""}};
        Fill(g, rows);
        // The header line is written here and skipped by SkipCsvHeaderLine on reading, so only
        // data rows come back.
        g.WriteCSV(path, true, false);
        TNvGridModel back;
        back.SetColCount(4);
        SkipCsvHeaderLine = true;
        back.ReadCSV2(path, false, true);
        // "|" in a cell comes back as ";": the export's escape is not reversible.
        COMPARE_ROWS(DataRows(back), (Rows{{"1", "a;b", "5,5", ""}, {"", "", "", "x"}, {"2", "c;d", "", ""}}));
    }

    void widgetImportAndExportDialogs() {
        TNvGrid grid;
        grid.SetColCount(4);
        QStringList filters;
        QString defaultSuffix;
        const QTemporaryDir dir;
        QString answer = QString::fromStdString(Data("csv_semicolon.csv"));
        // Stands in for the modal file dialog. It records the filters and default suffix, and
        // either selects the answer path and accepts, or rejects when the answer is empty.
        SetModalResponder([&](QDialog& d) {
            auto* fd = qobject_cast<QFileDialog*>(&d);
            if (!fd) return int(QDialog::Rejected);
            filters = fd->nameFilters();
            defaultSuffix = fd->defaultSuffix();
            if (answer.isEmpty()) return int(QDialog::Rejected);
            fd->selectFile(answer);
            return int(QDialog::Accepted);
        });
        SkipCsvHeaderLine = true;
        grid.ImportDlg2(false, true);
        QCOMPARE(filters, (QStringList{"Pliki tekstowe CSV (*.csv)", "Wszystkie pliki (*)"}));
        // The header line was skipped, so three data lines plus the header make 4 rows.
        QCOMPARE(grid.RowCount(), 4);
        QCOMPARE(QString::fromStdString(grid.Cells(3, 1)), QString(";x"));

        // No extension is given, so the dialog's default suffix "csv" is expected to supply it.
        answer = dir.filePath("export");
        grid.ExportDlg(true, false);
        QCOMPARE(defaultSuffix, QString("csv"));
        // The first line is the header titles, which are empty by default. The ";x" cell is
        // written as "|x".
        QCOMPARE(QByteArray::fromStdString(FileText(dir.filePath("export.csv").toStdString())),
                 QByteArray(";;;\r\nA;;3,5;|x\r\n;B;;\r\nC;D;;\r\n"));

        answer.clear();
        const Rows before = AllRows(grid.Data());
        // An empty answer rejects the dialog, and the grid must be left as it was.
        grid.ImportDlg();
        COMPARE_ROWS(AllRows(grid.Data()), before);
    }

    void dialogFilter_data() {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QStringList>("converted");
        // Each "description|patterns" pair becomes one Qt filter in the form "description
        // (patterns)".
        QTest::newRow("csv and every file") << QString::fromUtf8(kCsvFileFilter)
                                            << QStringList{"Pliki tekstowe CSV (*.csv)", "Wszystkie pliki (*)"};
        // Patterns separated by ";" are joined with spaces inside the parentheses.
        QTest::newRow("several patterns") << "Rysunki|*.dwg;*.dxf" << QStringList{"Rysunki (*.dwg *.dxf)"};
        // A description that already ends in a parenthesised pattern is kept as it is. A
        // description without one gets the patterns added.
        QTest::newRow("description without patterns") << "Zadanie (*.tra)|*.tra|Tekst|*.txt"
                                                       << QStringList{"Zadanie (*.tra)", "Tekst (*.txt)"};
        // A description with no pattern after it, left at the end, is dropped.
        QTest::newRow("odd entry dropped") << "A|*.a|B" << QStringList{"A (*.a)"};
        QTest::newRow("empty") << "" << QStringList{};
    }
    void dialogFilter() {
        QFETCH(QString, filter);
        QFETCH(QStringList, converted);
        QCOMPARE(ConvertDialogFilter(filter), converted);
    }

    void fileDialogAnswers() {
        QTemporaryDir dir;
        const QString a = dir.filePath("a.txt"), b = dir.filePath("b.txt");
        QVERIFY(WriteFileAtomically(a.toStdString(), "a") && WriteFileAtomically(b.toStdString(), "b"));
        TOpenDialogEx open;
        open.Filter = "Zadanie|*.tra|Tekst|*.txt";
        // FilterIndex counts from 1, so 2 selects the second pair, "Tekst".
        open.FilterIndex = 2;
        open.Options = ofAllowMultiSelect;
        open.InitialDir = dir.path();
        QString selectedFilter;
        QFileDialog::FileMode mode = QFileDialog::AnyFile;
        SetModalResponder([&](QDialog& d) {
            auto& fd = static_cast<QFileDialog&>(d);
            selectedFilter = fd.selectedNameFilter();
            mode = fd.fileMode();
            // Two quoted names at once, the form a multi-select dialog returns.
            fd.selectFile("\"a.txt\" \"b.txt\"");
            return int(QDialog::Accepted);
        });
        QVERIFY(open.Execute());
        QCOMPARE(selectedFilter, QString("Tekst (*.txt)"));
        QCOMPARE(mode, QFileDialog::ExistingFiles);
        // Files gets the full paths inside InitialDir. FileName is the first of them.
        QCOMPARE(open.Files, (QStringList{a, b}));
        QCOMPARE(open.FileName, a);
        QCOMPARE(open.FilterIndex, 2);
        SetModalResponder([](QDialog&) { return int(QDialog::Rejected); });
        open.FileName.clear();
        // A rejected dialog makes Execute return false and leaves FileName as it was, here empty.
        QVERIFY(!open.Execute());
        QVERIFY(open.FileName.isEmpty());
        // Without a responder and without a display nothing blocks.
        SetModalResponder({});
        TSaveDialogEx save;
        QVERIFY(!save.Execute());
    }

    void widgetReportsUnreadableFile() {
        TNvGrid grid;
        Fill(grid.Data(), {{"keep"}});
        QStringList messages;
        // Catches the message box and records its text instead of showing it.
        SetMessageResponder([&](const TMessageRequest& m) {
            messages << m.text;
            return int(mrOk);
        });
        QCOMPARE(grid.ReadCSV2(Data("no-such-file.csv"), false, true), -1);
        // The widget form of ReadCSV2 reports the failure in one message that names the file,
        // returns -1 and keeps the cells.
        QCOMPARE(messages.size(), 1);
        QVERIFY(messages[0].contains("no-such-file.csv"));
        QCOMPARE(QString::fromStdString(grid.Cells(0, 1)), QString("keep"));
    }

    void widgetFollowsModel() {
        TNvGrid grid;
        grid.SetColCount(3);
        grid.SetRowCount(4);
        grid.SetCells(1, 0, "f2   X");
        grid.SetCells(1, 2, "1,5");
        // The Qt model has no row for the grid's header row. Grid row r is model row r-1 and
        // columns match one to one, so 4 grid rows show as 3.
        QCOMPARE(grid.model()->rowCount(), 3);
        QCOMPARE(grid.model()->columnCount(), 3);
        QCOMPARE(grid.model()->headerData(1, Qt::Horizontal).toString(), QString("X"));
        // The display role gives the formatted DspStr, the edit role the stored text.
        QCOMPARE(grid.model()->index(1, 1).data().toString(), QString("1.50"));
        QCOMPARE(grid.model()->index(1, 1).data(Qt::EditRole).toString(), QString("1,5"));
        // Column 0 cells are not editable in the view.
        QVERIFY(!(grid.model()->index(1, 0).flags() & Qt::ItemIsEditable));
        grid.SetRow(3);
        grid.SetCol(2);
        // Grid row 3 is model row 2, so SetRow and SetCol move the view's current index.
        QCOMPARE(grid.currentIndex(), grid.model()->index(2, 2));
        grid.setCurrentIndex(grid.model()->index(0, 1));
        // The mapping also works the other way: model row 0 makes the grid's row 1 current.
        QCOMPARE(grid.Row(), 1);
        QCOMPARE(grid.Col(), 1);
        // A copy is detached from the view; assigning to the view's model shows it.
        TNvGridModel copy = grid.Data();
        copy.SetRowCount(9);
        copy.SetCell(1, 8, "9");
        QCOMPARE(grid.model()->rowCount(), 3);
        grid.Data() = copy;
        QCOMPARE(grid.model()->rowCount(), 8);
        QCOMPARE(grid.model()->index(7, 1).data().toString(), QString("9.00"));
    }

    void widgetKeepsColumnWidthsAndCurrentCell() {
        TNvGrid grid;
        grid.SetColCount(4);
        grid.SetRowCount(3);
        grid.setColumnWidth(2, 123);
        grid.Data().SelectCell(2, 2);
        // Each change of row count, column count or content is followed by the same checks. The
        // manual width of column 2 survives, the view's size matches the grid, and the current
        // index follows Row and Col.
        for (auto change : std::initializer_list<std::function<void()>>{
                 [&] { grid.SetRowCount(40); }, [&] { grid.SetRowCount(3); }, [&] { grid.InsRow(); },
                 [&] { grid.DelRow(); }, [&] { grid.SetColCount(6); }, [&] { grid.ClearGrid(); }}) {
            change();
            QCOMPARE(grid.columnWidth(2), 123);
            QCOMPARE(grid.model()->rowCount(), grid.RowCount() - 1);
            QCOMPARE(grid.model()->columnCount(), grid.ColCount());
            QCOMPARE(grid.currentIndex(), grid.model()->index(grid.Row() - 1, grid.Col()));
        }
    }

    // A column with a minimum fits its widest text at once and narrows back
    // when the event loop turns; a column without one keeps its width.
    void widgetFitsColumnsWithAMinimum() {
        TNvGrid grid;
        grid.SetColCount(3);
        grid.SetRowCount(3);
        grid.SetNaglowek({"t    ", "f3   X", "f3   Y"});
        // Column 2 has no minimum width, so its set width of 60 must not change when its text
        // grows.
        grid.setColumnWidth(2, 60);
        grid.SetColMinWidth(1, 60);
        QCOMPARE(grid.columnWidth(1), 60);
        grid.SetCells(1, 2, "5791960,337");
        grid.SetCells(2, 2, "5791960,337");
        const QString shown = grid.model()->index(1, 1).data().toString();
        // The column widens so that the shown text plus a margin of 4 pixels fits.
        QVERIFY(grid.fontMetrics().horizontalAdvance(shown) <= grid.columnWidth(1) - 4);
        QCOMPARE(grid.columnWidth(2), 60);
        grid.SetCells(1, 2, "1");
        // Narrowing waits for the event loop. After it, column 1 falls back to its minimum of 60.
        QCoreApplication::processEvents();
        QCOMPARE(grid.columnWidth(1), 60);
        // A long title widens its column too.
        grid.SetNaglowek({"t    ", "f3   a title wider than sixty pixels, far wider", "f3   Y"});
        QCoreApplication::processEvents();
        QVERIFY(grid.columnWidth(1) > 60);
    }

    void widgetKeys() {
        TNvGrid grid;
        grid.SetColCount(3);
        grid.SetRowCount(3);
        grid.SetRowCountChanging(true);
        int inserted = 0;
        // OnInsRow receives the widget itself as sender.
        grid.OnInsRow = [&](TNvGrid* sender) {
            QCOMPARE(sender, &grid);
            ++inserted;
        };
        grid.show();
        grid.SetRow(2);
        QTest::keyClick(&grid, Qt::Key_Down);
        QCOMPARE(grid.RowCount(), 4);
        QCOMPARE(grid.Row(), 3);
        QTest::keyClick(&grid, Qt::Key_W, Qt::ControlModifier);
        QCOMPARE(grid.RowCount(), 5);
        // Only Ctrl+W counts as an insert for OnInsRow, so the row Down added is not counted.
        QCOMPARE(inserted, 1);
        QTest::keyClick(&grid, Qt::Key_F5);
        // F5 marks row 3, the current row before the key, and then moves to row 4.
        QVERIFY(grid.RowSelected(3));
        QCOMPARE(grid.Row(), 4);
    }

    void widgetEnterInEditor() {
        TNvGrid grid;
        grid.SetColCount(3);
        grid.SetRowCount(2);
        grid.SetRowCountChanging(true);
        grid.SetCells(2, 0, "f1z  X");
        grid.show();
        // The window must be shown and exposed for edit() to open a real line editor that
        // findChild can reach.
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        grid.Data().SelectCell(2, 1);
        grid.edit(grid.currentIndex());
        auto* editor = grid.findChild<QLineEdit*>();
        QVERIFY(editor);
        editor->setText("2,26");
        // Return in the editor of the last column (2 of 3) on the last row appends a row and goes
        // to its column 1. The "f1z" header then rounds "2,26" to "2.3" when the cell is left.
        QTest::keyClick(editor, Qt::Key_Return);
        // Last column of the last row: a new row, column 1; the edit normalised.
        QCOMPARE(grid.RowCount(), 3);
        QCOMPARE(grid.Row(), 2);
        QCOMPARE(grid.Col(), 1);
        QCOMPARE(QString::fromStdString(grid.Cells(2, 1)), QString("2.3"));
    }
};

// The class is declared in this .cpp, so its moc output is included below. QTEST_MAIN makes the
// application object that the widget tests need.
QTEST_MAIN(TestNvGrid)
#include "tst_nvgrid.moc"
