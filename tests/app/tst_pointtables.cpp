// The main window's coordinate databases: attach, fill by number, the
// two-file import and the point nearest to a pick in the simulated AutoCAD
// (a cadhost process with a scripted pick).
#include "ScratchFolders.h"
#include "app/DorvikMain.h"
#include "app/PointTables.h"
#include "app/TransformSetup.h"
#include "cadlink/link/CadCodes.h"
#include "cadlink/link/CadConnect.h"
#include "cadlink/link/CadLinkState.h"
#include "engine/ProjList.h"
#include "foundation/AppIniFile.h"
#include "foundation/NvLang.h"
#include "foundation/gui/DialogSeam.h"
#include "foundation/gui/NvGrid.h"
#include "tests/support/ServedCadhost.h"

#include <QAction>
#include <QFileDialog>
#include <QSettings>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <optional>

#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>

namespace fs = std::filesystem;

// Each case gets a fresh scratch folder from init, and the program is started and stopped around
// it. Message boxes and file dialogs never show: they go to the responders set in init, which
// record them in messages and titles and answer file dialogs from files.
class TstPointTables : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> scratch;
    // Qt's own settings (the file dialog's state): Qt keeps the folder it
    // first saw, so one for the whole program rather than the case's.
    std::optional<QTemporaryDir> qtSettings;
    // Scratch folder paths, each ending in "/", so file names are appended directly.
    std::string bin, points;
    // Text of every message box, in the order shown; each is answered with mrOk.
    std::vector<std::string> messages;
    std::deque<std::string> files;  // the file dialogs' answers, empty: cancel
    // Title of every file dialog, recorded even when the dialog is cancelled.
    std::vector<std::string> titles;

    std::unique_ptr<TDorvikFrm> Open()
    {
        auto form = std::make_unique<TDorvikFrm>();
        form->show();
        // qFatal is used because a QVERIFY cannot return from a function that returns a value.
        if (!QTest::qWaitForWindowExposed(form.get()))
            qFatal("window not exposed");
        return form;
    }
    static TNvGrid* Grid(TDorvikFrm& form) { return form.findChild<TNvGrid*>("CalGrd"); }
    std::string Points(const std::string& name, const std::string& text)
    {
        const std::string path = points + name;
        // Binary mode keeps the "\n" line ends as written.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    void InstallLibrary()
    {
        // Each case starts without the library; the first case attaches once before copying it, to
        // see the failure.
        fs::copy_file(std::string(DORVIK_BIN_DIR) + "/sarnevobase.so", bin + "sarnevobase.so",
                      fs::copy_options::overwrite_existing);
    }
    // Cells 1 to 6 of a row, joined by "|".
    static std::string Row(TNvGrid* g, int row)
    {
        std::string s;
        for (int c = cpColSrcId; c <= cpColYw; ++c)
            s += (c > cpColSrcId ? "|" : "") + g->Cells(c, row);
        return s;
    }
    void Attach(TDorvikFrm& form, const std::string& path)
    {
        files = {path};
        form.MenuItemTblAttachCoordinatesClick();
        // An empty queue proves a file dialog was shown and took the one answer.
        QVERIFY(files.empty());
    }

private slots:
    void initTestCase()
    {
        qtSettings.emplace();
        // Set before any file dialog runs, so Qt's settings go to the temporary folder.
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, qtSettings->path());
        AppIniFileStartup();
        NvLangStartup();
        TransformStartup();
    }
    void cleanupTestCase()
    {
        TransformShutdown();
        NvLangShutdown();
        AppIniFileShutdown();
    }
    // The program path, TransfDir and set-up are reset before DorvikMainStartup, so each case
    // starts from its own bin folder holding only proj.txt.
    void init()
    {
        scratch = std::make_unique<QTemporaryDir>();
        PointFoldersAt(scratch->path().toUtf8());
        bin = scratch->path().toStdString() + "/bin/";
        points = scratch->path().toStdString() + "/points/";
        fs::create_directories(bin + "Transf");
        fs::create_directories(points);
        fs::create_directories(scratch->path().toStdString() + "/tmp");
        fs::copy_file(std::string(DORVIK_BIN_DIR) + "/Transf/proj.txt", bin + "Transf/proj.txt");
        SetProgramPath(bin + "Dorvik");
        TransfDir.clear();
        TransformSetupReset();
        DorvikMainStartup();
        CadLinkStartup();
        messages.clear();
        titles.clear();
        files.clear();
        SetMessageResponder([this](const TMessageRequest& r) {
            messages.push_back(r.text.toStdString());
            return int(mrOk);
        });
        SetModalResponder([this](QDialog& d) {
            // Any other dialog is rejected; a file dialog takes the front of files, or is
            // cancelled when the queue is empty.
            auto* dialog = qobject_cast<QFileDialog*>(&d);
            if (!dialog)
                return int(QDialog::Rejected);
            titles.push_back(dialog->windowTitle().toStdString());
            if (files.empty())
                return int(QDialog::Rejected);
            dialog->selectFile(QString::fromStdString(files.front()));
            files.pop_front();
            return int(QDialog::Accepted);
        });
    }
    void cleanup()
    {
        // The responders are cleared before the program shuts down, and the scratch folder goes
        // last.
        CadLinkShutdown();
        SetMessageResponder(nullptr);
        SetModalResponder(nullptr);
        DorvikMainShutdown();
        TransformSetupReset();
        scratch.reset();
    }

    void attachFillsByNumberFromColumnsOneAndFour()
    {
        auto form = Open();
        TNvGrid* g = Grid(*form);
        // Without the library: one message, no file dialog opened, and the points table menu stays
        // disabled.
        form->MenuItemTblAttachCoordinatesClick();
        QCOMPARE(messages.size(), size_t(1));
        QVERIFY(titles.empty());
        QVERIFY(!form->MenuItemTblShowPointsTable->isEnabled());

        InstallLibrary();
        Attach(*form, Points("baza.txt", "12 5600000.1234 500000.5 10\nA12 1 1\n7 -0.0001 3\n"));
        QVERIFY(form->MenuItemTblShowPointsTable->isEnabled());
        QVERIFY(form->findChild<QToolButton*>("ButtonGetPointFromTable")->isEnabled());
        struct TCase {
            int col;
            const char* typed;
            std::string row;
        } cases[] = {
            {cpColSrcId, "12", "12|5600000.123|500000.500|||"},
            {cpColDstId, "7", "|||7|0.000|3.000"},
            {cpColXp, "12", "|12||||"},
            {cpColSrcId, "1", "1|||||"},
        };
        // 12 in cpColSrcId fills the source coordinates rounded to three decimals, and 7 in
        // cpColDstId fills the destination, with -0.0001 shown as 0.000. A number in cpColXp
        // starts no lookup, and 1 matches no line, since A12 is not 1.
        for (const TCase& c : cases) {
            g->ClearGrid();
            // Selecting another cell commits the typed value: the next column, or column 1 after
            // cpColYw.
            g->Data().SelectCell(c.col, 1);
            g->SetCells(c.col, 1, c.typed);
            g->Data().SelectCell(c.col == cpColYw ? 1 : c.col + 1, 1);
            QCOMPARE(Row(g, 1), c.row);
        }

        // A second database replaces the first; the match is exact.
        Attach(*form, Points("druga.csv", "A12;1;1\n12 ;2;2\n"));
        QVERIFY(form->MenuItemTblShowPointsTable->isEnabled());
        QVERIFY(form->findChild<QToolButton*>("ButtonGetPointFromTable")->isEnabled());
        // Neither number fills the row now: 7 was only in the first database, and this file's only
        // line starting with 12 reads "12 ".
        for (const char* typed : {"12", "7"}) {
            g->ClearGrid();
            g->Data().SelectCell(cpColSrcId, 1);
            g->SetCells(cpColSrcId, 1, typed);
            g->Data().SelectCell(cpColXp, 1);
            QCOMPARE(Row(g, 1), std::string(typed) + "|||||");
        }
        // Still only the message from before the library was installed.
        QCOMPARE(messages.size(), size_t(1));
    }

    void importFromTwoFilesPairsByNumber()
    {
        auto form = Open();
        TNvGrid* g = Grid(*form);
        InstallLibrary();
        // A 25-character number. The destination's differs after character 20 ("xyz"), yet both
        // are cut to the same 20 characters and pair.
        const std::string longName(25, 'L');
        const std::string src = Points("src.txt", "1 10 20\n2 30 40.0004\n" + longName + " 50 60\n3 70 80\n");
        const std::string dst = Points("dst.txt", "2 300 400\n1 100 200\n1 111 222\n" + longName.substr(0, 20) +
                                                       "xyz 500 600\n");
        // Two answers queued, source file first and then destination, matching the dialog titles
        // checked below.
        files = {src, dst};
        form->MenuItemImportSrcAndDstCoordsClick();
        QCOMPARE(titles, (std::vector<std::string>{"Układ pierwotny", "Układ wtórny"}));
        const std::string cut = longName.substr(0, 20);
        // Row 0 plus three pairs. Point 3 has no destination and is dropped, and of the two
        // destination lines numbered 1 the first, (100, 200), is kept.
        QCOMPARE(g->RowCount(), 4);
        QCOMPARE(Row(g, 1), std::string("1|10.000|20.000|1|100.000|200.000"));
        // 40.0004 is shown as 40.000.
        QCOMPARE(Row(g, 2), std::string("2|30.000|40.000|2|300.000|400.000"));
        QCOMPARE(Row(g, 3), cut + "|50.000|60.000|" + cut + "|500.000|600.000");
        QVERIFY(messages.empty());

        // A cancelled second dialog, then a second file without points: the grid stays.
        const std::string before = Row(g, 1) + Row(g, 2) + Row(g, 3);
        // Only the source is answered: the second dialog is cancelled, and no message follows.
        files = {src};
        form->MenuItemImportSrcAndDstCoordsClick();
        QVERIFY(messages.empty());
        const std::string missing = points + "brak.txt";
        // A missing file and one with only a header line both load no point. Each leaves the grid
        // as it was and reports its own path.
        for (const std::string& second : {missing, Points("naglowek.txt", "Nr X Y\n")}) {
            files = {src, second};
            form->MenuItemImportSrcAndDstCoordsClick();
            QCOMPARE(g->RowCount(), 4);
            QCOMPARE(Row(g, 1) + Row(g, 2) + Row(g, 3), before);
            QCOMPARE(messages.back(), "Nie wczytano żadnych punktów z pliku " + second + ".");
        }
    }

    void pointFromTheDrawingIsTheNearestOfTheDatabase()
    {
        auto form = Open();
        TNvGrid* g = Grid(*form);
        InstallLibrary();
        // B and C share coordinates, so a pick near them can fill only one; B, listed first, is
        // expected.
        Attach(*form, Points("baza.txt", "A 5600000 500000\nB 5600100 500100 7\nC 5600100 500100\n"));
        const std::string root = scratch->path().toStdString() + "/";
        std::ofstream(root + "drawing.json")
            << R"({"format": "cadhost-drawing", "version": 1, "dxfVersion": "AC1015", "entities": []})";
        // Drawing x is the easting.
        std::ofstream(root + "picks.txt") << "point 500090 5600090\npoint 10 20\n";
        // The simulated CAD process opens the empty drawing and answers point picks in the order
        // of picks.txt.
        TServedCadhost cad;
        QVERIFY(cad.Start({"--profile", "acad2018", "--drawing", root + "drawing.json", "--save",
                           root + "saved.json", "--journal", root + "journal.jsonl", "--picks", root + "picks.txt"},
                          root + "cadhost.err"));
        // The link state set here is what the button reads to reach the served cadhost as AutoCAD,
        // with UseOle set.
        vmState.AttachedProcess = 0;  // as a first connection leaves it
        vmState.Platform = cpAutoCad;
        vmState.CadName = "AutoCAD";
        vmState.UseOle = true;

        // The selected column decides the side: a destination cell fills the three destination
        // cells, a source cell the three source cells.
        g->Data().SelectCell(cpColXw, 1);
        form->ButtonGetPointFromTableClick();
        // The pick (500090, 5600090) lies about 14 from B and about 127 from A, so B fills the
        // destination side.
        QCOMPARE(Row(g, 1), std::string("|||B|5600100.000|500100.000"));
        g->Data().SelectCell(cpColYp, 1);
        form->ButtonGetPointFromTableClick();
        // The pick (10, 20) is far from all three points but nearest to A, which fills the source
        // side.
        QCOMPARE(Row(g, 1), std::string("A|5600000.000|500000.000|B|5600100.000|500100.000"));
        // No pick left: the row stays.
        g->Data().SelectCell(cpColXw, 1);
        form->ButtonGetPointFromTableClick();
        QCOMPARE(Row(g, 1), std::string("A|5600000.000|500000.000|B|5600100.000|500100.000"));
        QVERIFY(messages.empty());
        // cadhost is expected to stop with status 0 once its picks are used.
        QCOMPARE(cad.Stop(), 0);
    }
};

QTEST_MAIN(TstPointTables)
#include "tst_pointtables.moc"
