// The window as a surveyor uses it: systems chosen from the combos, points
// typed into the calculator, control points typed into the grid, a task
// saved, replaced and opened again. Every dialog goes through the seam.
#include "ScratchFolders.h"
#include "app/DorvikMain.h"
#include "app/TransformSetup.h"
#include "engine/ProjList.h"
#include "engine/Transform.h"
#include "foundation/AppIniFile.h"
#include "foundation/Funkcje.h"
#include "foundation/NvLang.h"
#include "foundation/SafeFile.h"
#include "foundation/gui/DialogSeam.h"
#include "foundation/gui/FormState.h"
#include "foundation/gui/LangForms.h"
#include "foundation/gui/NvGrid.h"
#include "foundation/gui/ValEdit.h"
#include "tests/support/FindControl.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <filesystem>
#include <memory>

namespace fs = std::filesystem;

// The switches as the program's entry passes them.
static std::vector<std::string> Args(const QStringList& list)
{
    std::vector<std::string> args;
    for (const QString& a : list)
        args.push_back(a.toStdString());
    return args;
}

// Each case opens windows on a fresh scratch folder, with the program restarted around it. Message
// boxes add their text to messages and return answer. File dialogs are answered with dialogFile,
// or cancelled, so no dialog waits for a person.
class TstQaWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> scratch;
    // The bin folder, ending in "/"; SetProgramPath points at the Dorvik name inside it.
    std::string binDir;
    QStringList messages;
    // Every file dialog is given this same path until it is changed; when it is empty, every file
    // dialog is cancelled.
    QString dialogFile;
    int answer = mrNo;  // No keeps the task on screen unsaved


    std::string Scratch(const std::string& name) const
    {
        // Names may hold spaces and Polish letters, as several cases use.
        return scratch->path().toStdString() + "/" + name;
    }

    std::unique_ptr<TDorvikFrm> Open()
    {
        auto form = std::make_unique<TDorvikFrm>();
        form->show();
        // qFatal is used because a QVERIFY cannot return from a function that returns a value.
        if (!QTest::qWaitForWindowExposed(form.get()))
            qFatal("window not exposed");
        return form;
    }

    // Picks an item of a system combo with the keyboard, as a user does.
    static void Choose(QComboBox* combo, const QString& name)
    {
        // findText matches the whole text exactly by default; a missing name fails the case before
        // any key is sent.
        const int target = combo->findText(name);
        QVERIFY(target >= 0);
        combo->setFocus();
        // With no current item, Home selects the first one, so the arrows start from a known
        // index.
        if (combo->currentIndex() < 0)
            QTest::keyClick(combo, Qt::Key_Home);
        // One key per step, so the combo changes its index on each item passed, as when a person
        // scrolls.
        while (combo->currentIndex() < target)
            QTest::keyClick(combo, Qt::Key_Down);
        while (combo->currentIndex() > target)
            QTest::keyClick(combo, Qt::Key_Up);
        QCOMPARE(combo->currentText(), name);
    }

    static void Type(QLineEdit* edit, const QString& text)
    {
        edit->setFocus();
        // Select all and Backspace empty the edit first, so the typed text replaces whatever a
        // previous call left.
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, text);
    }

    static void Calc(TDorvikFrm& form, const QString& xp, const QString& yp)
    {
        Type(C<QLineEdit>(form, "ValEditXp"), xp);
        Type(C<QLineEdit>(form, "ValEditYp"), yp);
        // The result is read from EditXw and EditYw after the click.
        QTest::mouseClick(C<QPushButton>(form, "ButtonCalc"), Qt::LeftButton);
    }

    static QString Result(TDorvikFrm& form)
    {
        // Both results joined by one space, e.g. "5501500.000 6498500.000".
        return C<QLineEdit>(form, "EditXw")->text() + " " + C<QLineEdit>(form, "EditYw")->text();
    }

    // Four control points in a square, their destinations shifted by (dx, dy).
    static void TypeShiftPoints(TDorvikFrm& form, double dx, double dy)
    {
        TNvGrid* g = C<TNvGrid>(form, "CalGrd");
        const double pts[4][2] = {{5500000, 6500000}, {5501000, 6500000},
                                  {5500000, 6501000}, {5501000, 6501000}};
        // Five rows: row 0 plus the four points in rows 1 to 4.
        g->SetRowCount(5);
        for (int r = 1; r <= 4; ++r) {
            g->SetCells(1, r, "P" + std::to_string(r));
            g->SetCells(2, r, FloatToStrNoNegZero(pts[r - 1][0], 3));
            g->SetCells(3, r, FloatToStrNoNegZero(pts[r - 1][1], 3));
            g->SetCells(4, r, "W" + std::to_string(r));
            // Destinations are the sources shifted: with dx 1000 and dy -2000, W1 lies at
            // 5501000.000, 6498000.000.
            g->SetCells(5, r, FloatToStrNoNegZero(pts[r - 1][0] + dx, 3));
            g->SetCells(6, r, FloatToStrNoNegZero(pts[r - 1][1] + dy, 3));
        }
    }

    static void UseHelmert(TDorvikFrm& form)
    {
        auto* radio = C<QRadioButton>(form, "RadioButtonTtPoints");
        // Clicked 4 pixels from the left edge at half height, so the click goes through the
        // radio's own mouse handling.
        QTest::mouseClick(radio, Qt::LeftButton, {}, QPoint(4, radio->height() / 2));
        QVERIFY(radio->isChecked());
        auto* methods = C<QComboBox>(form, "ComboBoxTransMet");
        // Method index 0; taskRoundTripThroughTheMenus moves it to 1 after this helper, to check
        // that the index is saved.
        methods->setCurrentIndex(0);
    }

private slots:
    void initTestCase()
    {
        AppIniFileStartup();
        NvLangStartup();
        InstallFormTranslator();
        TransformStartup();
    }

    void cleanupTestCase()
    {
        TransformShutdown();
        NvLangShutdown();
        AppIniFileShutdown();
    }

    // Each case gets a fresh folder with proj.txt and _new.tr_, and the program is started only
    // after its path and set-up are reset.
    void init()
    {
        scratch = std::make_unique<QTemporaryDir>();
        QVERIFY(scratch->isValid());
        const QByteArray root = scratch->path().toUtf8();
        PointFoldersAt(root);
        binDir = Scratch("bin/");
        fs::create_directories(binDir + "Transf");
        fs::copy_file(std::string(DORVIK_BIN_DIR) + "/Transf/proj.txt", binDir + "Transf/proj.txt");
        fs::copy_file(std::string(DORVIK_BIN_DIR) + "/_new.tr_", binDir + "_new.tr_");
        SetProgramPath(binDir + "Dorvik");
        TransfDir.clear();
        TransformSetupReset();
        DorvikMainStartup();
        messages.clear();
        dialogFile.clear();
        // Back to mrNo, so a case that set mrYes does not answer yes in the next one.
        answer = mrNo;
        SetMessageResponder([this](const TMessageRequest& r) {
            messages << r.text;
            return answer;
        });
        SetModalResponder([this](QDialog& d) {
            auto* dialog = qobject_cast<QFileDialog*>(&d);
            // Dialogs other than file dialogs are always rejected.
            if (!dialog || dialogFile.isEmpty())
                return int(QDialog::Rejected);
            dialog->selectFile(dialogFile);
            return int(QDialog::Accepted);
        });
    }

    void cleanup()
    {
        SetMessageResponder(nullptr);
        SetModalResponder(nullptr);
        DorvikMainShutdown();
        TransformSetupReset();
        scratch.reset();
    }


    // Values checked against cs2cs with the definitions of the list file.
    void calculatorBetweenSystems_data()
    {
        QTest::addColumn<QString>("src");
        QTest::addColumn<QString>("dst");
        QTest::addColumn<QString>("xp");
        QTest::addColumn<QString>("yp");
        QTest::addColumn<QString>("expected");
        // The first row types decimal commas; every expected result uses points.
        QTest::newRow("1992 to 2000/7, decimal comma")
            << "1992" << "2000/7" << "512345,678" << "634567,890" << "5814123.123 7498726.610";
        QTest::newRow("2000/7 to 1992")
            << "2000/7" << "1992" << "5814123.123" << "7498726.610" << "512345.678 634567.890";
        QTest::newRow("1992 to WGS 84 degrees")
            << "1992" << "WGS 84" << "512345.678" << "634567.890" << "52.46037869 20.98126432";
        QTest::newRow("UTM 34N to 1992")
            << "UTM 34N" << "1992" << "5776000.12" << "512000.34" << "476483.135 648836.431";
    }

    void calculatorBetweenSystems()
    {
        QFETCH(QString, src);
        QFETCH(QString, dst);
        QFETCH(QString, xp);
        QFETCH(QString, yp);
        QFETCH(QString, expected);
        auto form = Open();
        Choose(C<QComboBox>(*form, "ComboBoxProj1"), src);
        Choose(C<QComboBox>(*form, "ComboBoxProj2"), dst);
        // Tab 3 is the calculator page.
        C<QTabWidget>(*form, "PageControl1")->setCurrentIndex(3);
        Calc(*form, xp, yp);
        // Texts are compared exactly, so the number of decimals counts too: eight for WGS 84
        // degrees, three for the projected systems.
        QCOMPARE(Result(*form), expected);
        // Any message box, such as an error, fails the row and is printed.
        QVERIFY2(messages.isEmpty(), qPrintable(messages.join('|')));
    }

    // A command that changes the set-up from the calculator's tab (the
    // menus reach every tab) must not leave the calculator with the old one.
    void calculatorFollowsATaskOpenedOnItsTab()
    {
        auto form = Open();
        UseHelmert(*form);
        TypeShiftPoints(*form, 1000, -2000);
        C<QTabWidget>(*form, "PageControl1")->setCurrentIndex(3);
        Calc(*form, "5500500", "6500500");
        // 5500500 + 1000 and 6500500 - 2000.
        QCOMPARE(Result(*form), QString("5501500.000 6498500.000"));

        // Another task with another shift, opened from the calculator's tab.
        const std::string other = Scratch("other.tra");
        {
            // This window is destroyed at the end of the block, after it saves the other task with
            // the shift (-300, 700).
            auto second = Open();
            UseHelmert(*second);
            TypeShiftPoints(*second, -300, 700);
            second->SaveFile(other);
        }
        dialogFile = QString::fromStdString(other);
        // dialogFile makes the open dialog pick the other task while the first window still shows
        // the calculator.
        C<QAction>(*form, "MenuItemOpenTransformationTask")->trigger();
        QCOMPARE(form->activefilepath(), other);
        QCOMPARE(C<QTabWidget>(*form, "PageControl1")->currentIndex(), 3);
        Calc(*form, "5500500", "6500500");
        // The new shift: 5500500 - 300 and 6500500 + 700.
        QCOMPARE(Result(*form), QString("5500200.000 6501200.000"));
    }

    void calculatorFollowsSwappedSystems()
    {
        auto form = Open();
        UseHelmert(*form);
        TypeShiftPoints(*form, 1000, -2000);
        C<QTabWidget>(*form, "PageControl1")->setCurrentIndex(3);
        Calc(*form, "5500500", "6500500");
        QCOMPARE(Result(*form), QString("5501500.000 6498500.000"));
        // After the swap, the result is typed back in and must return to the first point.
        C<QAction>(*form, "MenuItemSwapProjections")->trigger();
        Calc(*form, "5501500", "6498500");
        QCOMPARE(Result(*form), QString("5500500.000 6500500.000"));
    }


    // Control points typed into the grid cell by cell, with decimal commas,
    // then a similarity set up from them.
    void controlPointsTypedIntoTheGrid()
    {
        auto form = Open();
        UseHelmert(*form);
        TNvGrid* g = C<TNvGrid>(*form, "CalGrd");
        const char* rows[3][6] = {{"A", "5500000", "6500000", "a", "5501000,5", "6498000,25"},
                                  {"B", "5501000", "6500000", "b", "5502000,5", "6498000,25"},
                                  {"C", "5500000", "6501000", "c", "5501000,5", "6499000,25"}};
        g->setFocus();
        for (int r = 0; r < 3; ++r) {
            // The grid grows only when needed: row r + 1 needs r + 2 rows, counting row 0.
            if (g->RowCount() < r + 2)
                g->SetRowCount(r + 2);
            for (int c = 0; c < 6; ++c) {
                // Each cell is selected, then gets its characters and Return, so every edit is
                // committed before the next cell.
                g->Data().SelectCell(c + 1, r + 1);
                // Each key to the widget that has the focus: the first one
                // opens the cell's editor.
                for (const char* k = rows[r][c]; *k; ++k)
                    QTest::keyClick(QApplication::focusWidget(), *k);
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            }
        }
        // Cells keep the text as typed, commas included.
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 6; ++c)
                QVERIFY2(g->Cells(c + 1, r + 1) == rows[r][c],
                         qPrintable(QString("%1,%2: %3").arg(c + 1).arg(r + 1)
                                        .arg(QString::fromStdString(g->Cells(c + 1, r + 1)))));
        auto* calcButton = C<QAbstractButton>(*form, "ButtonCalculateTransformation");
        QTest::mouseClick(calcButton, Qt::LeftButton);
        // Calculating gives exactly one message, holding the set-up's result.
        QCOMPARE(messages.size(), 1);
        QVERIFY2(messages[0].contains("U=0.0000000, V=1.0000000"), qPrintable(messages[0]));
        QCOMPARE(g->Cells(9, 3), std::string("0.000"));
        C<QTabWidget>(*form, "PageControl1")->setCurrentIndex(3);
        Calc(*form, "5500500", "6500500");
        // The three points share one shift, 1000.5 and -1999.75, so 5500500 maps to 5501500.500
        // and 6500500 to 6498500.250.
        QCOMPARE(Result(*form), QString("5501500.500 6498500.250"));
    }


    // There and back through a 1965 zone, with and without the corrections,
    // lands on the starting point.
    void zone1965RoundTrip_data()
    {
        QTest::addColumn<QString>("zone");
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("y");
        QTest::addColumn<bool>("corrections");
        QTest::newRow("1965/1 plain") << "1965/1" << 5450000.0 << 4650000.0 << false;
        QTest::newRow("1965/1 corrected") << "1965/1" << 5450000.0 << 4650000.0 << true;
        QTest::newRow("1965/3 corrected") << "1965/3" << 5900000.0 << 3500000.0 << true;
        QTest::newRow("1965/5 corrected") << "1965/5" << 850000.0 << 240000.0 << true;
    }

    void zone1965RoundTrip()
    {
        QFETCH(QString, zone);
        QFETCH(double, x);
        QFETCH(double, y);
        QFETCH(bool, corrections);
        auto form = Open();
        auto* box = C<QCheckBox>(*form, "CheckBoxGlobCor");
        auto* tabs = C<QTabWidget>(*form, "PageControl1");
        // Each leg picks the systems on tab 0 and sets the check box, then calculates on tab 3 and
        // returns the two results as numbers.
        auto leg = [&](const QString& src, const QString& dst, double px, double py) {
            tabs->setCurrentIndex(0);
            Choose(C<QComboBox>(*form, "ComboBoxProj1"), src);
            Choose(C<QComboBox>(*form, "ComboBoxProj2"), dst);
            // The first click always toggles the box; a second comes only when the first left it
            // different from corrections.
            QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(4, box->height() / 2));
            if (box->isChecked() != corrections)
                QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(4, box->height() / 2));
            tabs->setCurrentIndex(3);
            // Inputs are rounded to three decimals, so the return leg starts from the shown
            // result, not the full value.
            Calc(*form, QString::number(px, 'f', 3), QString::number(py, 'f', 3));
            return std::make_pair(C<QLineEdit>(*form, "EditXw")->text().toDouble(),
                                  C<QLineEdit>(*form, "EditYw")->text().toDouble());
        };
        const auto there = leg(zone, "1992", x, y);
        const auto back = leg("1992", zone, there.first, there.second);
        // Each coordinate must come back within 0.002 of where it started.
        QVERIFY2(std::fabs(back.first - x) < 0.002 && std::fabs(back.second - y) < 0.002,
                 qPrintable(QString("%1 %2").arg(back.first, 0, 'f', 3).arg(back.second, 0, 'f', 3)));
        QVERIFY2(messages.isEmpty(), qPrintable(messages.join('|')));
    }


    // The text tab on a list: a file made read-only stops the list with an
    // error naming it and stays as it was; the file before it is rewritten.
    void textListStopsAtAReadOnlyFile()
    {
        const std::string a = Scratch("raport 1.txt"), b = Scratch("tylko do odczytu.txt");
        const std::string src = "P1\t512345.678\t634567.890\r\n";
        for (const std::string& f : {a, b})
            QVERIFY(WriteFileAtomically(f, src));
        // Read-only for owner and group. The write bit is added back only if every check passes,
        // since a failed check returns early.
        fs::permissions(b, fs::perms::owner_read | fs::perms::group_read);
        auto form = Open();
        Choose(C<QComboBox>(*form, "ComboBoxProj1"), "1992");
        Choose(C<QComboBox>(*form, "ComboBoxProj2"), "2000/7");
        C<QTabWidget>(*form, "PageControl1")->setCurrentIndex(2);
        // Both files are dropped as the list, a before b.
        form->WMDropFiles({a, b});
        // Yes answers any question the list run asks.
        answer = mrYes;
        QTest::mouseClick(C<QPushButton>(*form, "BtnTransformTxtNow"), Qt::LeftButton);
        std::string bytes;
        QVERIFY(ReadFileBytes(a, bytes));
        QVERIFY2(bytes != src, qPrintable(messages.join('|')));
        // a is rewritten in place with the transformed point, its CRLF kept.
        QCOMPARE(bytes, std::string("P1\t5814123.123\t7498726.610\r\n"));
        QVERIFY(ReadFileBytes(b, bytes));
        QCOMPARE(bytes, src);
        // b keeps its bytes, and no "_new.txt" copy is made beside it.
        QVERIFY(!fs::exists(b + "_new.txt"));
        QVERIFY2(messages.last().contains(QString::fromStdString(b)), qPrintable(messages.join('|')));
        fs::permissions(b, fs::perms::owner_write, fs::perm_options::add);
    }


    // A file rewritten in place is transformed once, whatever follows on the
    // command line; a run that failed may be repeated by a later switch.
    void commandLineRewritesAFileInPlaceOnce_data()
    {
        // "@" stands for the file; "=" for a destination of its own.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("file");      // the file whose content is checked
        QTest::addColumn<QString>("expected");
        // The output of a single run, CRLF included.
        const QString once = "5813420.980 7497876.375\r\n";
        const QStringList start = {"/srcproj:1942/21", "/dstproj:2000/7"};
        QTest::newRow("in place, CAD switch after") << (start + QStringList{"/srcfile:@", "/dstfile:@", "/cad:0"})
                                                    << "@" << once;
        QTest::newRow("in place, system repeated")
            << (start + QStringList{"/srcfile:@", "/dstfile:@", "/dstproj:2000/7", "/srcproj:1942/21"})
            << "@" << once;
        // The first source system fails to set up; the later valid one must still transform the
        // file exactly once.
        QTest::newRow("in place, after a failed set-up")
            << QStringList{"/srcproj:Nieznany", "/dstproj:2000/7", "/srcfile:@", "/dstfile:@",
                           "/srcproj:1942/21"}
            << "@" << once;
        QTest::newRow("other destination, switches after")
            << (start + QStringList{"/srcfile:@", "/dstfile:=", "/cad:0", "/dstproj:2000/7"})
            << "=" << once;
    }

    void commandLineRewritesAFileInPlaceOnce()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, file);
        QFETCH(QString, expected);
        // The file name holds a space and a Polish letter.
        const QString path = QString::fromStdString(Scratch("pomiar ż.txt"));
        const QString other = QString::fromStdString(Scratch("wynik.txt"));
        QVERIFY(WriteFileAtomically(path.toStdString(), "5814000.123 7498000.456\r\n"));
        for (QString& a : arguments) {
            // In every argument, "@" is replaced before "=".
            a.replace("@", path);
            a.replace("=", other);
        }
        auto form = Open();
        form->HandleCommandLine(Args(arguments));
        // BatchExitStatus must be 0 after the run.
        QCOMPARE(BatchExitStatus, 0);
        std::string bytes;
        // The file the row names is read: the source rewritten in place, or the separate result.
        QVERIFY(ReadFileBytes((file == "@" ? path : other).toStdString(), bytes));
        QCOMPARE(QString::fromStdString(bytes), expected);
    }


    // Saving over a task made read-only reports the error and keeps it.
    void savingOverAReadOnlyTaskKeepsIt()
    {
        const std::string task = Scratch("wzorzec.tra");
        auto form = Open();
        // Saved once while writable, so the later failure has a file to keep.
        form->SaveFile(task);
        std::string before;
        QVERIFY(ReadFileBytes(task, before));
        fs::permissions(task, fs::perms::owner_read | fs::perms::group_read);
        UseHelmert(*form);
        dialogFile = QString::fromStdString(task);
        // Save As to the same path, with the set-up changed to points.
        C<QAction>(*form, "MenuItemSaveTransformationTaskAs")->trigger();
        std::string after;
        QVERIFY(ReadFileBytes(task, after));
        QCOMPARE(after, before);
        // Exactly one message, naming the task path.
        QCOMPARE(messages, QStringList{QString::fromStdString("Nie można zapisać pliku " + task)});
        // After the failed save, the window still has no active file.
        QVERIFY(form->activefilepath().empty());
        fs::permissions(task, fs::perms::owner_write, fs::perm_options::add);
    }

    // Save, New, Open: the controls come back as they were saved.
    void taskRoundTripThroughTheMenus()
    {
        auto form = Open();
        Choose(C<QComboBox>(*form, "ComboBoxProj1"), "1965/3");
        Choose(C<QComboBox>(*form, "ComboBoxProj2"), "1992");
        UseHelmert(*form);
        TypeShiftPoints(*form, 12.5, -7.25);
        C<QComboBox>(*form, "ComboBoxTransMet")->setCurrentIndex(1);
        const std::string task = Scratch("zadanie ż.tra");
        dialogFile = QString::fromStdString(task);
        C<QAction>(*form, "MenuItemSaveTransformationTaskAs")->trigger();
        QCOMPARE(form->activefilepath(), task);
        // Bytes of the first save, compared later with a second save.
        const std::string saved = [&] { std::string b; ReadFileBytes(task, b); return b; }();

        C<QAction>(*form, "MenuItemNewTransformationTask")->trigger();
        QVERIFY(form->activefilepath().empty());
        // New empties the grid and brings back RadioButtonTtProj.
        QCOMPARE(C<TNvGrid>(*form, "CalGrd")->Cells(2, 1), std::string());
        QVERIFY(C<QRadioButton>(*form, "RadioButtonTtProj")->isChecked());

        // The open dialog gets the same dialogFile, so it reopens the task just saved.
        C<QAction>(*form, "MenuItemOpenTransformationTask")->trigger();
        QCOMPARE(form->activefilepath(), task);
        QCOMPARE(C<QComboBox>(*form, "ComboBoxProj1")->currentText(), QString("1965/3"));
        QCOMPARE(C<QComboBox>(*form, "ComboBoxProj2")->currentText(), QString("1992"));
        QCOMPARE(C<QComboBox>(*form, "ComboBoxTransMet")->currentIndex(), 1);
        QVERIFY(C<QRadioButton>(*form, "RadioButtonTtPoints")->isChecked());
        // Row 4 holds the point at 5501000; its destination X is 5501000 + 12.5.
        QCOMPARE(C<TNvGrid>(*form, "CalGrd")->Cells(5, 4), std::string("5501012.500"));
        form->SaveFile(Scratch("again.tra"));
        std::string again;
        ReadFileBytes(Scratch("again.tra"), again);
        // Saving again gives the same bytes, so reopening neither lost nor changed anything.
        QCOMPARE(again, saved);
        QVERIFY2(messages.isEmpty(), qPrintable(messages.join('|')));
    }
};

QTEST_MAIN(TstQaWindow)
#include "tst_qa_window.moc"
