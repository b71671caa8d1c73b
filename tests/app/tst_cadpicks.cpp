// The main window's picks, zooms and recognition by the drawing, through
// the real CAD link against the simulated AutoCAD as a process of its own.
#include "ScratchFolders.h"
#include "app/DorvikMain.h"
#include "app/TransformSetup.h"
#include "cadlink/link/CadConnect.h"
#include "cadlink/CadLink.h"
#include "cadlink/link/CadLinkState.h"
#include "engine/ProjList.h"
#include "engine/Transform.h"
#include "foundation/AppIniFile.h"
#include "foundation/MyUtls.h"
#include "foundation/NvLang.h"
#include "foundation/gui/DialogSeam.h"
#include "foundation/gui/NvGrid.h"
#include "foundation/gui/ValEdit.h"
#include "foundation/SafeFile.h"
#include "platform/Automation.h"
#include "platform/Session.h"
#include "tests/support/FindControl.h"
#include "tests/support/ServedCadhost.h"
#include "tools/cadhost/session/Profile.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QtTest>

#include <filesystem>
#include <memory>

namespace fs = std::filesystem;

// TstCadPicks runs each test against a fresh simulated CAD host process started by StartCad,
// drives one handler of the main window (a pick, a zoom, a find, a rectangle selection or a
// recognition), and then checks grid cells, edit values, the host's view centre or the collected
// messages.
class TstCadPicks : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> scratch;
    // The served host process, replaced by each StartCad and reset in cleanup; before either
    // happens it must stop with exit code 0, so a host that crashed fails the test.
    std::unique_ptr<TServedCadhost> cad;
    // Every message request the responder set in init receives; each is answered mrOk, so tests
    // count and inspect them instead of showing dialogs.
    std::vector<TMessageRequest> messages;


    // The window must be shown and exposed before a handler runs; if it is not, qFatal ends the
    // whole test program, not only the current test.
    std::unique_ptr<TDorvikFrm> Open()
    {
        auto form = std::make_unique<TDorvikFrm>();
        form->show();
        if (!QTest::qWaitForWindowExposed(form.get()))
            qFatal("window not exposed");
        return form;
    }

    // AutoCAD over its object model on a drawing of these entities, the
    // user's clicks from the picks, the member given failing; attached as
    // the first connection leaves it.
    void StartCad(const std::string& picks, const std::string& entities = "", const std::string& fault = "")
    {
        // The link is closed and any previous host stopped before a new one starts, so a second
        // StartCad inside one test, as in recognitionByTheDrawing, talks to the new process only.
        vmCloseLink();
        if (cad)
            QCOMPARE(cad->Stop(), 0);
        cad = std::make_unique<TServedCadhost>();
        const std::string root = scratch->path().toStdString() + "/";
        std::string profile;
        QVERIFY(ReadFileBytes(FindProfileFile("acad2018", ""), profile));
        // The fault names one member of the object model that raises; "ModelSpace.Count" appends a
        // [Faults] section with the line "ModelSpace.Count=raise" to the copied profile.
        if (!fault.empty())
            profile += "\r\n[Faults]\r\n" + fault + "=raise\r\n";
        QVERIFY(WriteFileAtomically(root + "acad2018.ini", profile));
        // The entities text goes between the brackets of the drawing's entity array, so the
        // default empty string gives a drawing with no entities.
        QVERIFY(WriteFileAtomically(root + "plan.json",
                                    R"({"format": "cadhost-drawing", "version": 1, "dxfVersion": "AC1015", "entities": [)" +
                                        entities + "]}"));
        // Each line of the picks file is one click, as "point a b"; once the lines run out, a
        // further pick comes back cancelled, which pickFillsTheSideWithThreeDecimals relies on for
        // its third click.
        QVERIFY(WriteFileAtomically(root + "picks.txt", picks));
        QVERIFY(cad->Start({"--profile", root + "acad2018.ini", "--drawing", root + "plan.json", "--picks",
                            root + "picks.txt"},
                           root + "cadhost.err"));
        vmState.AttachedProcess = 0;  // as a first connection leaves it
        vmState.Platform = cpAutoCad;
        vmState.CadName = "AutoCAD";
        vmState.UseOle = true;
    }

    // The view centre the program shows (VIEWCTR).
    static std::vector<double> ViewCentre()
    {
        // Reads VIEWCTR through GetVariable on the active document; in calculatorPickAndZoom index
        // 0 matches the Y (east) value and index 1 the X (north) value.
        return GetActiveObject("AutoCAD.Application")
            ->Get("ActiveDocument")
            .AsObject()
            ->Call("GetVariable", {"VIEWCTR"})
            .AsDoubles();
    }

    // The calculation grid is found by its object name through the C helper; every grid test goes
    // through this lookup.
    static TNvGrid* Grid(TDorvikFrm& form) { return C<TNvGrid>(form, "CalGrd"); }

    // Data rows start at 1, so the count is one more than the pairs: four pairs give five rows.
    // Only the Xp and Yp columns are filled, the first of each pair going to Xp.
    static void Rows(TDorvikFrm& form, const std::vector<std::pair<const char*, const char*>>& rows)
    {
        TNvGrid* g = Grid(form);
        g->SetRowCount(static_cast<int>(rows.size()) + 1);
        for (size_t i = 0; i < rows.size(); ++i) {
            g->SetCells(cpColXp, static_cast<int>(i) + 1, rows[i].first);
            g->SetCells(cpColYp, static_cast<int>(i) + 1, rows[i].second);
        }
    }

private slots:
    // Start-ups run once for the whole program, and cleanupTestCase shuts them down in the reverse
    // order.
    void initTestCase()
    {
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

    // Each test gets a fresh temporary folder. proj.txt is copied into its bin/Transf, and the
    // program path is pointed at bin/Dorvik so the transformation set-up reads the projection list
    // from there. Every modal dialog is answered mrAbort without being shown.
    void init()
    {
        scratch = std::make_unique<QTemporaryDir>();
        PointFoldersAt(scratch->path().toUtf8());
        const std::string bin = scratch->path().toStdString() + "/bin/";
        fs::create_directories(bin + "Transf");
        fs::copy_file(std::string(DORVIK_BIN_DIR) + "/Transf/proj.txt", bin + "Transf/proj.txt");
        SetProgramPath(bin + "Dorvik");
        TransfDir.clear();
        TransformSetupReset();
        DorvikMainStartup();
        CadLinkStartup();
        messages.clear();
        SetMessageResponder([this](const TMessageRequest& r) {
            messages.push_back(r);
            return int(mrOk);
        });
        SetModalResponder([](QDialog&) { return int(mrAbort); });
    }

    // Tears down in roughly the reverse order of init, with the link closed before the host is
    // stopped.
    void cleanup()
    {
        vmCloseLink();
        if (cad)
            QCOMPARE(cad->Stop(), 0);
        cad.reset();
        CadLinkShutdown();
        SessionShutdown();
        SetMessageResponder(nullptr);
        SetModalResponder(nullptr);
        DorvikMainShutdown();
        TransformSetupReset();
        scratch.reset();
    }

    // A pick "point a b" puts b into the X column and a into the Y column of the selected side,
    // each with three decimals: 500000.12345 becomes "500000.123" and 5600000.5 becomes
    // "5600000.500". Only the selected side changes, so Xp stays empty. The second pick gives 2 as
    // "2.000" and 1.0006 as "1.001".
    void pickFillsTheSideWithThreeDecimals()
    {
        StartCad("point 500000.12345 5600000.5\npoint 1.0006 2\n");
        auto form = Open();
        TNvGrid* g = Grid(*form);
        g->Data().SelectCell(cpColXw, 1);
        form->ButtonGetPointClick();
        QCOMPARE(QString::fromStdString(g->Cells(cpColXw, 1)), QString("5600000.500"));
        QCOMPARE(QString::fromStdString(g->Cells(cpColYw, 1)), QString("500000.123"));
        QVERIFY(g->Cells(cpColXp, 1).empty());
        g->Data().SelectCell(cpColXp, 1);
        form->ButtonGetPointClick();
        QCOMPARE(QString::fromStdString(g->Cells(cpColXp, 1)), QString("2.000"));
        QCOMPARE(QString::fromStdString(g->Cells(cpColYp, 1)), QString("1.001"));
        // Cancelled: nothing changes.
        form->ButtonGetPointClick();
        QCOMPARE(QString::fromStdString(g->Cells(cpColXp, 1)), QString("2.000"));
        QVERIFY(messages.empty());
    }

    // Rows (Xp, Yp) are (0,0), (10,10), (12,8) and (10,10). The pick "point 9 11" gives X 11 and Y
    // 9, which is one unit off on both axes from rows 2 and 3 alike.
    void findTakesTheFirstNearestRow()
    {
        StartCad("point 9 11\npoint 10 10\n");
        auto form = Open();
        Rows(*form, {{"0", "0"}, {"10", "10"}, {"12", "8"}, {"10", "10"}});
        TNvGrid* g = Grid(*form);
        g->Data().SelectCell(cpColXp, 1);
        // (x 11, y 9): rows 2 and 3 are equally near; the first one wins.
        form->ButtonFindPointByClickingClick();
        QCOMPARE(g->Row(), 2);
        g->Data().SelectCell(cpColXp, 1);
        // The second pick, "point 10 10", hits rows 2 and 4 exactly, and again the earlier row is
        // selected.
        form->ButtonFindPointByClickingClick();
        QCOMPARE(g->Row(), 2);
    }

    // The picks give corner X values 20 and 30 and Y values 10 and 5. Rows (20,5) and (30,10) lie
    // on the edges yet are selected, so the edges count as inside. Row (31,7) lies just outside.
    void rectangleSelectsRowsInsideKeepingTheOthers()
    {
        StartCad("point 10 20\npoint 5 30\n");
        auto form = Open();
        Rows(*form, {{"20", "5"}, {"30", "10"}, {"25", "7"}, {"31", "7"}, {"1", "1"}});
        TNvGrid* g = Grid(*form);
        g->Data().SelectCell(cpColXp, 1);
        // Row 5, at (1,1), lies outside the rectangle but is selected beforehand; it stays
        // selected, so the rectangle adds to the selection rather than replacing it.
        g->SelectRow(5);
        // Corners clicked as (x 10, y 20) and (x 5, y 30).
        form->MenuItemTblSelectByRectOnDrawingClick();
        QVERIFY(g->RowSelected(1));
        QVERIFY(g->RowSelected(2));
        QVERIFY(g->RowSelected(3));
        QVERIFY(!g->RowSelected(4));
        QVERIFY(g->RowSelected(5));
    }

    // The calculator's pick follows the same swap as the grid: Xp gets the second number and Yp
    // the first.
    void calculatorPickAndZoom()
    {
        StartCad("point 500000.123 5600000.5\n");
        auto form = Open();
        form->ButtonGetPoint2Click();
        QCOMPARE(double(C<TValEdit>(*form, "ValEditXp")->Value()), 5600000.5);
        QCOMPARE(double(C<TValEdit>(*form, "ValEditYp")->Value()), 500000.123);
        // The comma in "5600100,5" is still read as a decimal separator: the zoom centre's second
        // coordinate becomes 5600100.5, while the first comes from Yw.
        C<QLineEdit>(*form, "EditXw")->setText("5600100,5");
        C<QLineEdit>(*form, "EditYw")->setText("500200.25");
        form->ButtonZoomToPoint2Click();
        QCOMPARE(ViewCentre().at(0), 500200.25);
        QCOMPARE(ViewCentre().at(1), 5600100.5);
        // The grid's zoom goes to the side's point of the current row.
        Rows(*form, {{"5600300", "500400"}});
        Grid(*form)->Data().SelectCell(cpColXp, 1);
        form->ButtonZoomToPointClick();
        QCOMPARE(ViewCentre().at(0), 500400.0);
    }

    void recognitionByTheDrawing()
    {
        // A drawing in the easting/northing range of a listed system.
        std::string expected;
        // The system expected for a drawing at east 7500000, north 5800000 is computed first, with
        // the north value passed first; an empty result would make the check meaningless.
        FindProjectionByPoint(expected, 5800000, 7500000);
        QVERIFY(!expected.empty());
        StartCad("", R"({"type": "LINE", "handle": "A1", "points": [[7500000, 5800000, 0], [7500100, 5800100, 0]]})");
        auto form = Open();
        form->MenuItemRecognizeProjByDrawingClick();
        QCOMPARE(C<QComboBox>(*form, "ComboBoxProj1")->currentText().toStdString(), expected);
        QVERIFY(messages.empty());

        // A point outside every system.
        StartCad("", R"({"type": "LINE", "handle": "A1", "points": [[-9e9, -9e9, 0], [-9e9, -9e9, 0]]})");
        form->MenuItemRecognizeProjByDrawingClick();
        QCOMPARE(messages.size(), size_t(1));
        QCOMPARE(messages[0].type, mtWarning);
        QCOMPARE(messages[0].text, QString("Nie rozpoznano układu współrzędnych."));
    }

    void cadLinkErrorShownAsMessage()
    {
        // With that member raising in the host, recognition reports exactly one error message
        // through the responder instead of letting the failure escape the handler.
        StartCad("", "", "ModelSpace.Count");
        auto form = Open();
        form->MenuItemRecognizeProjByDrawingClick();
        QCOMPARE(messages.size(), size_t(1));
        QCOMPARE(messages[0].type, mtError);
    }
};

// Generates main(), which creates the application and runs every private slot of TstCadPicks in
// order.
QTEST_MAIN(TstCadPicks)
#include "tst_cadpicks.moc"
