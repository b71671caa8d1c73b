// Form state in INI files: the stored format, restoring and comparing.
#include "foundation/Errors.h"
#include "foundation/IniFile.h"
#include "foundation/SafeFile.h"
#include "foundation/gui/FormState.h"
#include "foundation/gui/NvGrid.h"
#include "foundation/gui/ValEdit.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QtTest>

#include <memory>

namespace {

// Joins the test data directory, fixed at build time through DORVIK_TEST_DATA, with a file name;
// the golden file is read from there.
std::string Data(const char* name) { return std::string(DORVIK_TEST_DATA) + "/" + name; }

// Reads the whole file as raw bytes, so comparisons see line endings and encoding exactly as
// written; the result of ReadFileBytes is not checked, and goldenFile guards against an empty read
// with its own QVERIFY.
std::string FileBytes(const std::string& path) {
    std::string bytes;
    ReadFileBytes(path, bytes);
    return bytes;
}

// Counts non-overlapping matches: after each hit the search resumes just past it, so "aa" in
// "aaaa" counts 2, not 3.
std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t pos = 0; (pos = text.find(what, pos)) != std::string::npos; pos += what.size()) ++n;
    return n;
}

// A form with one control of every stored kind, named as the main window
// names its own.
struct TForm {
    // Owns every control below through Qt parenting, so destroying the form destroys them all; the
    // pointer members are non-owning.
    QWidget root;
    QLineEdit* edit;
    TValEdit* val;
    QCheckBox* check;
    // Shared parent of the two radio buttons, so Qt's auto-exclusive behaviour makes checking one
    // uncheck the other.
    QWidget* radioBox;
    QRadioButton* radioA;
    QRadioButton* radioB;
    QComboBox* combo;
    QSpinBox* spin;
    QPlainTextEdit* memo;
    QTextEdit* rich;
    QAction* menu;
    TNvGrid* grid;
    // Gets an object name but no class tag, standing for a control the store must pass over;
    // goldenFileLoads expects it to stay empty.
    QLineEdit* untagged;

    // Tagged controls are stored under a section named after their tag, as the later tests read
    // them: EditFile under [TEdit], ComboBoxProj1 under [TComboBox], SpinEditDecimals under
    // [TSpinEdit].
    TForm() {
        edit = Make<QLineEdit>("EditFile", "TEdit");
        // No SetControlClass call for this one, yet lineBreakInLoadedEditSavesBack loads EditX
        // from the [TEdit] section.
        val = new TValEdit(&root);
        val->setObjectName("EditX");
        val->SetPrecision(-1);
        check = Make<QCheckBox>("CheckBoxHausbrandt", "TCheckBox");
        radioBox = new QWidget(&root);
        radioA = new QRadioButton(radioBox);
        radioA->setObjectName("RadioButtonTtPoints");
        SetControlClass(radioA, "TRadioButton");
        radioB = new QRadioButton(radioBox);
        radioB->setObjectName("RadioButtonTtProj");
        SetControlClass(radioB, "TRadioButton");
        combo = Make<QComboBox>("ComboBoxProj1", "TComboBox");
        // Four items, so the golden index 2 and the index 3 used by missingEntries are valid,
        // while the 9 in unusableValuesKeepControl is not.
        combo->addItems({"1965/1", "1992", "2000/6", "2000/7"});
        spin = Make<QSpinBox>("SpinEditDecimals", "TSpinEdit");
        // A stored 500 is clamped by QSpinBox to this upper limit of 100, which
        // unusableValuesKeepControl expects.
        spin->setRange(0, 100);
        memo = Make<QPlainTextEdit>("MemoNotes", "TMemo");
        rich = Make<QTextEdit>("RichEditInfo", "TRichEdit");
        menu = new QAction(&root);
        menu->setObjectName("MenuStayOnTop");
        menu->setCheckable(true);
        SetControlClass(menu, "TMenuItem");
        // The grid gets no class tag; its block is a section named after the object, [CalGrd],
        // holding RowCount, ColCount and one "column_row" key per cell.
        grid = new TNvGrid(&root);
        grid->setObjectName("CalGrd");
        untagged = new QLineEdit(&root);
        untagged->setObjectName("EditUntagged");
    }

    // Creates T as a child of root, names it and tags its class; T must be a QObject type whose
    // constructor takes a QWidget parent.
    template <class T>
    T* Make(const char* name, const char* kind) {
        auto* w = new T(&root);
        w->setObjectName(name);
        SetControlClass(w, kind);
        return w;
    }

    // The order is fixed, and roundTrip relies on it to pair the controls of two forms by index;
    // each call builds a new vector.
    std::vector<QObject*> Controls() const {
        return {edit, val, check, radioA, radioB, combo, spin, memo, rich, menu, grid, untagged};
    }

    // Values used by the golden file.
    void FillSample() {
        // Text outside ASCII checks that the file's encoding carries it both ways.
        edit->setText("C:/Pomiary/Zażółć.txt");
        // A comma decimal kept as typed; eachControlChangeDetected shows that "12.5" counts as a
        // different value, so the text is compared rather than the number.
        val->setText("12,5");
        check->setChecked(true);
        radioB->setChecked(true);
        combo->setCurrentIndex(2);
        spin->setValue(7);
        // The leading and trailing spaces must survive saving and loading, as goldenFileLoads
        // checks.
        memo->setPlainText("  first line \nsecond");
        rich->setPlainText("one\ntwo");
        menu->setChecked(true);
        untagged->setText("never stored");
        TNvGridModel& g = grid->Data();
        // Four columns by three rows; row 0 holds the headers from SetNaglowek, so goldenFileLoads
        // finds "f3   X" at column 2, row 0.
        g.SetColCount(4);
        g.SetRowCount(3);
        g.SetNaglowek({"t    Lp", "t   lNumer", "f3   X", "f3   Y"});
        // A quote, a comma and an '=' inside cell values are characters an INI line must carry
        // unchanged; quotesInCells shows how the quote is escaped.
        g.SetCell(1, 1, "say \"hi\"");
        g.SetCell(2, 1, "5000000,125");
        g.SetCell(3, 2, "a=b");
    }
};

// Ten columns, three data rows, as the control-point grid.
void FillControlPoints(TNvGridModel& g) {
    // Row 0 is the header row and rows 1 to 3 hold data.
    g.SetColCount(10);
    g.SetRowCount(4);
    g.SetNaglowek({"t    Lp", "t   lNr", "f3   Xp", "f3   Yp", "t   lNr", "f3   Xw", "f3   Yw", "f3   VX",
                   "f3   VY", "f3   VXY"});
    for (int r = 1; r <= 3; ++r) {
        g.SetCell(0, r, std::to_string(r));
        g.SetCell(1, r, "P" + std::to_string(r));
        // Column 2 uses a dot and column 3 a comma as decimal separator: row 1 gets "5000001.125"
        // and "6000001,5".
        g.SetCell(2, r, std::to_string(5000000 + r) + ".125");
        g.SetCell(3, r, std::to_string(6000000 + r) + ",5");
        g.SetCell(4, r, "W" + std::to_string(r));
        g.SetCell(5, r, std::to_string(100 + r));
        // Row 2 leaves column 6 blank, and columns 7 to 9 stay blank on every row, so
        // eachGridCellChangeDetected also covers cells that are empty in the file.
        if (r != 2) g.SetCell(6, r, std::to_string(200 + r));
    }
}

}  // namespace

class TestFormState : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir_;
    // Each test gets a fresh temporary directory from init, which cleanup removes, so file names
    // can repeat across tests.
    std::string Path(const char* name) const { return dir_->filePath(name).toStdString(); }

private slots:
    void init() { dir_ = std::make_unique<QTemporaryDir>(); }
    void cleanup() { dir_.reset(); }

    // A byte-for-byte comparison against the stored file, so any change in key order, quoting,
    // line endings or encoding fails here.
    void goldenFile() {
        TForm form;
        form.FillSample();
        TIniFile ini(Path("task.tra"));
        SaveControlsToIni(ini, form.Controls());
        const std::string golden = FileBytes(Data("golden_task.tra"));
        // An empty read means the golden file was not found; stop before comparing against
        // nothing.
        QVERIFY(!golden.empty());
        QCOMPARE(QByteArray::fromStdString(FileBytes(ini.FileName())), QByteArray::fromStdString(golden));
    }

    void goldenFileLoads() {
        TForm form;
        // Loads into a fresh form whose controls hold their defaults, so each check below proves a
        // value came from the file.
        LoadControlsFromIni(TIniFile(Data("golden_task.tra")), form.Controls());
        QCOMPARE(form.edit->text(), QString("C:/Pomiary/Zażółć.txt"));
        QCOMPARE(form.val->text(), QString("12,5"));
        QVERIFY(form.check->isChecked());
        QVERIFY(!form.radioA->isChecked() && form.radioB->isChecked());
        QCOMPARE(form.combo->currentIndex(), 2);
        QCOMPARE(form.spin->value(), 7);
        QCOMPARE(form.memo->toPlainText(), QString("  first line \nsecond"));
        QCOMPARE(form.rich->toPlainText(), QString("one\ntwo"));
        QVERIFY(form.menu->isChecked());
        QCOMPARE(form.untagged->text(), QString());
        const TNvGridModel& g = form.grid->Data();
        QCOMPARE(g.RowCount(), 3);
        QCOMPARE(g.ColCount(), 4);
        QCOMPARE(QString::fromStdString(g.Cell(1, 1)), QString("say \"hi\""));
        QCOMPARE(QString::fromStdString(g.Cell(3, 2)), QString("a=b"));
        // The header row comes back through the ordinary cell keys at row 0.
        QCOMPARE(QString::fromStdString(g.Cell(2, 0)), QString("f3   X"));
        QCOMPARE(QString::fromStdString(g.Cell(0, 0)), QString("t    Lp"));
        // The form just loaded from the file must also compare equal to it.
        QVERIFY(ControlsMatchIni(TIniFile(Data("golden_task.tra")), form.Controls()));
    }

    void roundTrip() {
        TForm saved;
        saved.FillSample();
        TIniFile ini(Path("round.tra"));
        SaveControlsToIni(ini, saved.Controls());
        QVERIFY(ControlsMatchIni(ini, saved.Controls()));
        TForm loaded;
        // A fresh form has no radio checked; with radioA checked, the later load must move the
        // check to radioB for the match on the next load to pass.
        loaded.radioA->setChecked(true);
        QVERIFY(!ControlsMatchIni(ini, loaded.Controls()));
        LoadControlsFromIni(ini, loaded.Controls());
        QVERIFY(ControlsMatchIni(ini, loaded.Controls()));
        for (std::size_t i = 0; i < saved.Controls().size(); ++i) {
            const QObject* a = saved.Controls()[i];
            const QObject* b = loaded.Controls()[i];
            // QObject::property returns an invalid QVariant for a property the class lacks, so
            // each pair compares equal on properties neither control has; untagged is skipped
            // because it is never loaded.
            for (const char* property : {"text", "checked", "currentIndex", "value", "plainText"})
                if (a != saved.untagged) QCOMPARE(b->property(property), a->property(property));
        }
        // Cells takes the column first and the row second.
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c)
                QCOMPARE(loaded.grid->Cells(c, r), saved.grid->Cells(c, r));
    }

    // Each change must break the match and each undo must restore it, so a change the comparison
    // misses, or an undo that leaves something behind, fails under its own name.
    void eachControlChangeDetected() {
        TForm form;
        form.FillSample();
        TIniFile ini(Path("change.tra"));
        SaveControlsToIni(ini, form.Controls());
        struct TChange {
            const char* what;
            std::function<void()> change, undo;
        } changes[] = {
            {"edit", [&] { form.edit->setText("x"); }, [&] { form.edit->setText("C:/Pomiary/Zażółć.txt"); }},
            {"value edit", [&] { form.val->setText("12.5"); }, [&] { form.val->setText("12,5"); }},
            {"check box", [&] { form.check->setChecked(false); }, [&] { form.check->setChecked(true); }},
            {"radio", [&] { form.radioA->setChecked(true); }, [&] { form.radioB->setChecked(true); }},
            {"combo", [&] { form.combo->setCurrentIndex(0); }, [&] { form.combo->setCurrentIndex(2); }},
            {"spin", [&] { form.spin->setValue(8); }, [&] { form.spin->setValue(7); }},
            {"rich edit line", [&] { form.rich->setPlainText("one\ntwo!"); }, [&] { form.rich->setPlainText("one\ntwo"); }},
            {"rich edit shorter", [&] { form.rich->setPlainText("one"); }, [&] { form.rich->setPlainText("one\ntwo"); }},
            {"menu", [&] { form.menu->setChecked(false); }, [&] { form.menu->setChecked(true); }},
            {"grid rows", [&] { form.grid->SetRowCount(4); }, [&] { form.grid->SetRowCount(3); }},
        };
        for (const TChange& c : changes) {
            c.change();
            QVERIFY2(!ControlsMatchIni(ini, form.Controls()), c.what);
            c.undo();
            QVERIFY2(ControlsMatchIni(ini, form.Controls()), c.what);
        }
        // Memos and untagged controls are not compared.
        form.memo->setPlainText("changed");
        form.untagged->setText("changed");
        QVERIFY(ControlsMatchIni(ini, form.Controls()));
    }

    // Every cell of the control-point grid, blank ones included, must break the match when set to
    // empty or to "new", and when a space is appended to a non-empty value, so trailing whitespace
    // counts.
    void eachGridCellChangeDetected() {
        TNvGrid grid;
        grid.setObjectName("CalGrd");
        FillControlPoints(grid.Data());
        TIniFile ini(Path("grid.tra"));
        SaveControlToIni(ini, &grid);
        TNvGrid loaded;
        loaded.setObjectName("CalGrd");
        LoadControlFromIni(ini, &loaded);
        QVERIFY(ControlsMatchIni(ini, {&loaded}));
        TNvGridModel& g = loaded.Data();
        for (int r = 0; r < g.RowCount(); ++r)
            for (int c = 0; c < g.ColCount(); ++c) {
                const std::string old = g.Cell(c, r);
                // The label follows the file's cell-key form "column_row"; column 3, row 2 is
                // "3_2".
                const QByteArray where = QByteArray::number(c) + "_" + QByteArray::number(r);
                g.SetCell(c, r, old.empty() ? "new" : "");
                QVERIFY2(!ControlsMatchIni(ini, {&loaded}), where.constData());
                if (!old.empty()) {
                    g.SetCell(c, r, old + " ");
                    QVERIFY2(!ControlsMatchIni(ini, {&loaded}), where.constData());
                }
                // Each cell is put back before the next one, so a failure points at a single cell.
                g.SetCell(c, r, old);
            }
        QVERIFY(ControlsMatchIni(ini, {&loaded}));
        // A new column whose cells are all blank still breaks the match, so the column count
        // itself is compared.
        g.SetColCount(11);
        QVERIFY(!ControlsMatchIni(ini, {&loaded}));
    }

    void quotesInCells() {
        TNvGrid grid;
        grid.setObjectName("G");
        grid.SetCells(1, 1, "say \"hi\"");
        TIniFile ini(Path("quotes.tra"));
        SaveControlToIni(ini, &grid);
        const std::string text = FileBytes(ini.FileName());
        // The quote is stored in the escaped form searched for here, and the line ends with CRLF.
        QVERIFY(text.find("1_1=say %%%034hi%%%034\r\n") != std::string::npos);
        TNvGrid back;
        back.setObjectName("G");
        LoadControlFromIni(ini, &back);
        QCOMPARE(QString::fromStdString(back.Cells(1, 1)), QString("say \"hi\""));
    }

    // Saving a grid a second time replaces its earlier block instead of adding another; the new
    // block goes after sections written later, and the other sections survive.
    void savingTwiceLeavesOneBlockAtTheEnd() {
        TForm form;
        form.FillSample();
        TIniFile ini(Path("twice.tra"));
        ini.WriteString("Options", "Method", "1");
        SaveControlToIni(ini, form.grid);
        SaveControlToIni(ini, form.edit);  // a section after the block
        form.grid->SetCells(0, 2, "second");
        SaveControlToIni(ini, form.grid);
        const std::string text = FileBytes(ini.FileName());
        QCOMPARE(Count(text, "[CalGrd]"), std::size_t(1));
        QCOMPARE(Count(text, "RowCount="), std::size_t(1));
        // The last '[' in the file belongs to [CalGrd], so the block now comes after [TEdit].
        QVERIFY(text.rfind('[') == text.find("[CalGrd]"));
        // The file still ends with a line break after the block.
        QVERIFY(text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0);
        QCOMPARE(QString::fromStdString(ini.ReadString("TEdit", "EditFile", "")), form.edit->text());
        QCOMPARE(QString::fromStdString(ini.ReadString("Options", "Method", "")), QString("1"));
        TForm back;
        LoadControlsFromIni(ini, back.Controls());
        QCOMPARE(QString::fromStdString(back.grid->Cells(0, 2)), QString("second"));
        QVERIFY(ControlsMatchIni(ini, form.Controls()) == false);  // the other controls were not saved
        QVERIFY(ControlsMatchIni(ini, {form.grid, form.edit}));
    }

    // The file ends without a line break after "Method=1"; the block must start on a new line, or
    // Method would no longer read back as "1".
    void blockAppendedAfterUnterminatedLine() {
        const std::string path = Path("open.tra");
        QVERIFY(WriteFileAtomically(path, "[Options]\r\nMethod=1"));
        TNvGrid grid;
        grid.setObjectName("G");
        grid.SetCells(1, 1, "v");
        TIniFile ini(path);
        SaveControlToIni(ini, &grid);
        QCOMPARE(QString::fromStdString(ini.ReadString("Options", "Method", "")), QString("1"));
        QVERIFY(ControlsMatchIni(ini, {&grid}));
    }

    void blockReadThroughKeys_data() {
        QTest::addColumn<QByteArray>("file");
        // No "RowCount=" line right after the section line: the keys are read.
        QTest::newRow("counts swapped") << QByteArray("[G]\r\nColCount=3\r\nRowCount=2\r\n1_1=a\r\n2_0=t    H\r\n");
        QTest::newRow("count line missing") << QByteArray("[G]\r\nRowCount=2\r\n1_1=a\r\nColCount=3\r\n2_0=t    H\r\n");
        // The section name differs in case from the object name "G" yet is still found, so section
        // lookup ignores case.
        QTest::newRow("section in other case") << QByteArray("[g]\r\nRowCount=2\r\nColCount=3\r\n1_1=a\r\n2_0=t    H\r\n");
        // Keys whose column part is not a number, or that fall outside the 3 by 2 grid, are
        // skipped, and the empty line ends the block, so the 1_0 line after it is not read.
        QTest::newRow("text block") << QByteArray("[G]\r\nRowCount=2\r\nColCount=3\r\n1_1=a\r\nx_1=skipped\r\n"
                                                  "9_9=outside\r\n2_0=t    H\r\n\r\n1_0=after the end\r\n");
    }
    // The grid starts with "old" at (0,1), which the file does not list; after loading it must be
    // empty, so a load clears cells before filling them.
    void blockReadThroughKeys() {
        QFETCH(QByteArray, file);
        const std::string path = Path("keys.tra");
        QVERIFY(WriteFileAtomically(path, file.toStdString()));
        TNvGrid grid;
        grid.setObjectName("G");
        grid.SetCells(0, 1, "old");
        LoadControlFromIni(TIniFile(path), &grid);
        QCOMPARE(grid.RowCount(), 2);
        QCOMPARE(grid.ColCount(), 3);
        QCOMPARE(QString::fromStdString(grid.Cells(1, 1)), QString("a"));
        QCOMPARE(QString::fromStdString(grid.Cells(2, 0)), QString("t    H"));
        QCOMPARE(QString::fromStdString(grid.Cells(0, 1)), QString());
        QCOMPARE(QString::fromStdString(grid.Cells(1, 0)), QString());
    }

    // Each row makes the counts unusable; the test expects the load to leave the grid as it was
    // and the comparison to report a mismatch without throwing.
    void damagedCounts_data() {
        QTest::addColumn<QByteArray>("counts");
        QTest::newRow("row count not a number") << QByteArray("RowCount=abc\r\nColCount=3\r\n");
        QTest::newRow("column count not a number") << QByteArray("RowCount=2\r\nColCount=3x\r\n");
        QTest::newRow("zero rows") << QByteArray("RowCount=0\r\nColCount=3\r\n");
        QTest::newRow("negative columns") << QByteArray("RowCount=2\r\nColCount=-3\r\n");
        // 2000000000 rows, or 1000000 by 1000 = 1e9 cells, must be refused instead of allocated.
        QTest::newRow("too many rows") << QByteArray("RowCount=2000000000\r\nColCount=3\r\n");
        QTest::newRow("too many cells") << QByteArray("RowCount=1000000\r\nColCount=1000\r\n");
        QTest::newRow("row count missing") << QByteArray("ColCount=3\r\n");
    }
    void damagedCounts() {
        QFETCH(QByteArray, counts);
        const std::string path = Path("damaged.tra");
        QVERIFY(WriteFileAtomically(path, "[G]\r\n" + counts.toStdString() + "1_1=new\r\n"));
        TNvGrid grid;
        grid.setObjectName("G");
        grid.SetCells(1, 1, "old");
        const TIniFile ini(path);
        LoadControlFromIni(ini, &grid);
        // A grid that has not been loaded keeps its 5 by 5 default size.
        QCOMPARE(grid.RowCount(), 5);
        QCOMPARE(grid.ColCount(), 5);
        QCOMPARE(QString::fromStdString(grid.Cells(1, 1)), QString("old"));
        bool match = true;
        try {
            match = ControlsMatchIni(ini, {&grid});
        } catch (const std::exception& e) {
            QFAIL(e.what());
        }
        QVERIFY(!match);
    }

    // The file has no section for any of the form's controls.
    void missingEntries() {
        TForm form;
        const std::string path = Path("empty.tra");
        QVERIFY(WriteFileAtomically(path, "[Other]\r\nx=1\r\n"));
        const TIniFile ini(path);
        form.combo->setCurrentIndex(3);
        form.edit->setText("");
        form.val->setText("");
        form.spin->setValue(0);
        QVERIFY(ControlsMatchIni(ini, form.Controls()) == false);  // the grid has no block
        // With no stored entry, an empty edit, a spin at 0 and unchecked boxes match, and so does
        // the combo at index 3; typed text or a spin value of 1 does not.
        std::vector<QObject*> simple = {form.combo, form.edit, form.val, form.check, form.radioA, form.spin,
                                        form.menu, form.memo};
        QVERIFY(ControlsMatchIni(ini, simple));
        form.edit->setText("typed");
        QVERIFY(!ControlsMatchIni(ini, simple));
        form.edit->setText("");
        form.spin->setValue(1);
        QVERIFY(!ControlsMatchIni(ini, simple));
        // Nothing stored: everything keeps its value.
        form.check->setChecked(true);
        form.edit->setText("kept");
        form.memo->setPlainText("memo");
        LoadControlsFromIni(ini, form.Controls());
        QCOMPARE(form.combo->currentIndex(), 3);
        QVERIFY(form.check->isChecked());
        QCOMPARE(form.edit->text(), QString("kept"));
        // The memo is the exception: it ends up empty.
        QCOMPARE(form.memo->toPlainText(), QString());
        QCOMPARE(form.spin->value(), 1);
        // With no block in the file, the grid keeps its default five rows.
        QCOMPARE(form.grid->RowCount(), 5);
    }

    // A combo index beyond the list is ignored, a spin value beyond its range is clamped, and the
    // entries after them are still applied.
    void unusableValuesKeepControl() {
        const std::string path = Path("bad.tra");
        QVERIFY(WriteFileAtomically(path, "[TComboBox]\r\nComboBoxProj1=9\r\n[TSpinEdit]\r\nSpinEditDecimals=500\r\n"
                                          "[TEdit]\r\nEditFile=next\r\n"));
        TForm form;
        form.combo->setCurrentIndex(1);
        LoadControlsFromIni(TIniFile(path), form.Controls());
        QCOMPARE(form.combo->currentIndex(), 1);
        QCOMPARE(form.spin->value(), 100);  // the spin box's own limit
        QCOMPARE(form.edit->text(), QString("next"));
    }

    // Each row fixes the stored states in a different order; "both off" must clear radioA, which
    // the test checks beforehand.
    void radioRestoreUnchecksPartners_data() {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<bool>("aChecked");
        QTest::addColumn<bool>("bChecked");
        QTest::newRow("B checked") << QByteArray("RadioButtonTtPoints=0\r\nRadioButtonTtProj=1\r\n") << false << true;
        QTest::newRow("B checked, stored first") << QByteArray("RadioButtonTtProj=1\r\nRadioButtonTtPoints=0\r\n")
                                                 << false << true;
        QTest::newRow("both off") << QByteArray("RadioButtonTtPoints=0\r\nRadioButtonTtProj=0\r\n") << false << false;
        QTest::newRow("A stays") << QByteArray("RadioButtonTtPoints=1\r\nRadioButtonTtProj=0\r\n") << true << false;
    }
    void radioRestoreUnchecksPartners() {
        QFETCH(QByteArray, stored);
        QFETCH(bool, aChecked);
        QFETCH(bool, bChecked);
        const std::string path = Path("radio.tra");
        QVERIFY(WriteFileAtomically(path, "[TRadioButton]\r\n" + stored.toStdString()));
        TForm form;
        form.radioA->setChecked(true);
        const TIniFile ini(path);
        LoadControlsFromIni(ini, {form.radioA, form.radioB});
        QCOMPARE(form.radioA->isChecked(), aChecked);
        QCOMPARE(form.radioB->isChecked(), bChecked);
        QVERIFY(ControlsMatchIni(ini, {form.radioA, form.radioB}));
        // Exclusivity still works afterwards.
        form.radioA->setChecked(true);
        // The load may leave both unchecked, and exclusivity must still hold afterwards.
        QVERIFY(!form.radioB->isChecked());
    }

    // The directory does not exist, so writing fails; a simple control and a grid must both raise
    // EDorvikError.
    void saveFailureRaises() {
        TForm form;
        form.FillSample();
        TIniFile ini(Path("missing-dir/task.tra"));
        QVERIFY_THROWS_EXCEPTION(EDorvikError, SaveControlToIni(ini, form.edit));
        QVERIFY_THROWS_EXCEPTION(EDorvikError, SaveControlToIni(ini, form.grid));
    }

    // The file's first bytes mark it as UTF-8; the grid's text must be written back as the same
    // bytes, without conversion.
    void utf8FileKeepsItsEncoding() {
        const std::string path = Path("utf8.tra");
        QVERIFY(WriteFileAtomically(path, "\xef\xbb\xbf[Other]\r\nx=\xc5\x82\r\n"));
        TNvGrid grid;
        grid.setObjectName("G");
        grid.SetCells(1, 1, "\xe2\x86\x92 \xc5\x82");  // not in the ANSI code page
        TIniFile ini(path);
        SaveControlToIni(ini, &grid);
        const std::string text = FileBytes(path);
        QVERIFY(text.find("1_1=\xe2\x86\x92 \xc5\x82\r\n") != std::string::npos);
        TNvGrid back;
        back.setObjectName("G");
        LoadControlFromIni(ini, &back);
        QCOMPARE(back.Cells(1, 1), grid.Cells(1, 1));
        QVERIFY(ControlsMatchIni(ini, {&grid}));
    }

    // A new file; the test expects the comparison right after saving to agree with the saved grid,
    // whatever the file could hold of its text.
    void ansiFileMatchesWhatItCanHold() {
        TNvGrid grid;
        grid.setObjectName("G");
        grid.SetCells(1, 1, "\xe2\x86\x92");
        TIniFile ini(Path("ansi.tra"));
        SaveControlToIni(ini, &grid);
        QVERIFY(ControlsMatchIni(ini, {&grid}));
    }

    // A lone CR does not end an INI line, so an edit's value may hold one.
    void lineBreakInLoadedEditSavesBack_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        // The lone CR inside the value is turned into a space on loading.
        QTest::newRow("edit") << QByteArray("[TEdit]\r\nEditFile=a\rb\r\n") << "EditFile" << "a b";
        // Without a CRLF after the lone CR, the value runs on through the following bytes and the
        // "[TCheckBox]" text up to the final CRLF; the expected text is written as UTF-8.
        QTest::newRow("value edit") << QByteArray("[TEdit]\r\nEditX=12,5\r\xc2[TCheckBox]\r\n") << "EditX"
                                    << QString::fromUtf8("12,5 \xc3\x82[TCheckBox]");
    }

    void lineBreakInLoadedEditSavesBack() {
        QFETCH(QByteArray, file);
        QFETCH(QString, name);
        QFETCH(QString, text);
        WriteFileAtomically(Path("task.tra"), file.toStdString());
        TForm form;
        LoadControlsFromIni(TIniFile(Path("task.tra")), form.Controls());
        auto* edit = form.root.findChild<QLineEdit*>(name);
        QVERIFY(edit);
        QCOMPARE(edit->text(), text);
        TIniFile saved(Path("saved.tra"));
        SaveControlsToIni(saved, form.Controls());
        // The loaded text, now without a line break, must save and compare back as equal.
        QVERIFY(ControlsMatchIni(saved, form.Controls()));
    }
};

QTEST_MAIN(TestFormState)
#include "tst_formstate.moc"
