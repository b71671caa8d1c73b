// The main window's transformation set-up, point routine, control-point
// grid commands and calculator. Dialogs are answered through the seam, the
// CAD link is a fake, every folder is a scratch one.
#include "ScratchFolders.h"
#include "app/DorvikMain.h"
#include "app/TransformSetup.h"
#include "cadlink/CadLink.h"
#include "engine/BuiltIn.h"
#include "engine/ProjList.h"
#include "engine/Transform.h"
#include "foundation/AppIniFile.h"
#include "foundation/IniFile.h"
#include "foundation/Funkcje.h"
#include "foundation/MyUtls.h"
#include "foundation/NvLang.h"
#include "foundation/gui/DialogSeam.h"
#include "foundation/gui/FormState.h"
#include "foundation/gui/NvGrid.h"
#include "foundation/gui/ValEdit.h"
#include "tests/support/FindControl.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>

namespace fs = std::filesystem;

namespace {

// One captured message box: its text and dialog type. The responder set in init appends these in
// the order they are raised, so tests read messages[0] as the first and check the count to rule
// out extra boxes.
struct TSeenMessage {
    QString text;
    TMsgDlgType type;
};

// The CAD link as the tests want it.
class TFakeCad : public TCadLinkCalls {
public:
    // Returned by Platform(). A pick test sets cpNone and then expects no prompt and nothing
    // written, while EnsureConnected is still counted once.
    int platform = cpAutoCad;
    // Counts EnsureConnected calls. The pick test expects exactly one per button click, whatever
    // the platform or pick result.
    int ensureCalls = 0;
    // Every prompt passed to GetPoint or GetRectangle, in call order. ZoomToPoint's prompt goes to
    // zoomPrompt instead, so zoom tests read that field.
    std::vector<std::string> prompts;
    // Returned by GetPoint. The tests use 1 for a taken point, 0 for a cancelled one, and
    // vmNoPicks. pickX and pickY are handed back on every call, whatever the result.
    int pickResult = 1;
    double pickX = 0, pickY = 0;
    // Returned by GetRectangle, which always hands back the four rect values in the order X1, Y1,
    // X2, Y2.
    int rectResult = 1;
    double rect[4] = {0, 0, 0, 0};
    // Counts ZoomToPoint calls. zoomZ starts at -1, so a test comparing it with 0.0 proves that a
    // zoom really passed Z = 0.
    int zooms = 0;
    std::string zoomPrompt;
    double zoomX = 0, zoomY = 0, zoomZ = -1;
    std::string exportPath;     // where the export writes; empty: writes nothing
    // Written byte for byte in binary mode, so the line endings of the test data reach the reader
    // unchanged.
    std::string exportContent;

    void EnsureConnected() override { ++ensureCalls; }
    int Platform() const override { return platform; }
    // Z is always reported as 0, whatever the prompt. X and Y are the configured pick, even when
    // pickResult says cancelled.
    int GetPoint(const std::string& prompt, double& X, double& Y, double& Z) override
    {
        prompts.push_back(prompt);
        X = pickX;
        Y = pickY;
        Z = 0;
        return pickResult;
    }
    int GetRectangle(const std::string& prompt, double& X1, double& Y1, double& X2,
                     double& Y2) override
    {
        prompts.push_back(prompt);
        X1 = rect[0];
        Y1 = rect[1];
        X2 = rect[2];
        Y2 = rect[3];
        return rectResult;
    }
    int ZoomToPoint(const std::string& prompt, double X, double Y, double Z) override
    {
        ++zooms;
        zoomPrompt = prompt;
        zoomX = X;
        zoomY = Y;
        zoomZ = Z;
        return 1;
    }
    void ExportCadSelection(std::string& FileName) override
    {
        // With no export path, FileName is left as the caller passed it and no file appears. The
        // "nothing exported" row and the test without a CAD link rely on this.
        if (exportPath.empty())
            return;
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before FileName names it. The caller therefore reads a complete file.
        std::ofstream(exportPath, std::ios::binary) << exportContent;
        FileName = exportPath;
    }
};

// One control-point row as text, in the order source X, source Y, destination X, destination Y.
// SetRows writes it to cpColXp, cpColYp, cpColXw and cpColYw.
struct TCp {
    const char *xp, *yp, *xw, *yw;
};

// Five control points of a slightly noisy similarity (the task fixture's).
const TCp kTaskPoints[] = {
    {"5500000.000", "6500000.000", "497955.012", "502514.992"},
    {"5501000.000", "6500200.000", "498954.857", "502715.303"},
    {"5500500.000", "6501500.000", "498454.509", "504015.082"},
    {"5499200.000", "6500900.000", "497154.778", "503414.685"},
    {"5500800.000", "6499300.000", "498755.163", "501815.292"},
};

// Rows of a non-linear map in general position.
std::vector<std::array<double, 4>> ScatterPoints(int count)
{
    // k % 4 and k / 4 lay the points on a rough four-wide lattice, and the k*k % 5 and k*k % 7
    // terms jitter them. For example, k = 1 gives x = 5000+100+0+11 = 5111 and y = 7000+0-3+13 =
    // 7010.
    std::vector<std::array<double, 4>> out;
    for (int k = 0; k < count; ++k) {
        const double x = 5000 + 100 * (k % 4) + 7 * (k / 4) + 11 * (k * k % 5);
        const double y = 7000 + 130 * (k / 4) - 3 * (k % 4) + 13 * (k * k % 7);
        // The (x-5000)(y-7000) cross term makes the map non-affine. For k = 1: X = 10222 +
        // 0.001*111*10 = 10223.11 and Y = 7010 - 1.0222 = 7008.9778. For k = 0 the result is
        // (10000, 6999).
        out.push_back({x, y, 2 * x + 0.001 * (x - 5000) * (y - 7000), y - 0.0002 * x});
    }
    return out;
}

} // namespace

// Each slot opens its own form. init and cleanup rebuild the global engine, CAD link and dialog
// seams around every test, so no state carries from one test to the next.
class TstSetup : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> scratch;
    // The program's folder inside the scratch directory, with Transf/proj.txt copied in.
    // SetProgramPath points the application here, so the system list comes from that copy.
    std::string binDir;
    // Filled by the message responder and cleared in init. An empty vector means no message box
    // was raised.
    std::vector<TSeenMessage> messages;
    // Reset by assigning a fresh value in init. The global link keeps pointing at this same
    // member, so a test's changes to cad affect the next command the form runs.
    TFakeCad cad;
    QString dialogFile;  // the file a file dialog chooses; empty: cancelled


    // Joins the name with '/'. The name may hold subfolders, as in "bin/".
    std::string Scratch(const std::string& name) const
    {
        return scratch->path().toStdString() + "/" + name;
    }

    // Waiting until the window is exposed gives real geometry, which the column-width test
    // measures. qFatal ends the whole run, because no test can go on without the window.
    std::unique_ptr<TDorvikFrm> Open()
    {
        auto form = std::make_unique<TDorvikFrm>();
        form->show();
        if (!QTest::qWaitForWindowExposed(form.get()))
            qFatal("window not exposed");
        return form;
    }

    // The grid is found by the object name "CalGrd". The task test gives its stand-alone grid the
    // same name so the saved section loads back into this grid.
    static TNvGrid* Grid(TDorvikFrm& form) { return C<TNvGrid>(form, "CalGrd"); }

    // Row 0 is the header, so the row count is rows+1 and data starts at row 1; three rows give a
    // count of 4. Only the four coordinate columns are written, and the other columns keep
    // whatever SetRowCount leaves.
    static void SetRows(TDorvikFrm& form, const std::vector<std::array<std::string, 4>>& rows)
    {
        TNvGrid* g = Grid(form);
        g->SetRowCount(static_cast<int>(rows.size()) + 1);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const int r = static_cast<int>(i) + 1;
            g->SetCells(cpColXp, r, rows[i][0]);
            g->SetCells(cpColYp, r, rows[i][1]);
            g->SetCells(cpColXw, r, rows[i][2]);
            g->SetCells(cpColYw, r, rows[i][3]);
        }
    }

    // Each value is turned into text with three decimals by FloatToStrNoNegZero. The grid then
    // gets text, as a user would type it, rather than raw doubles.
    static void SetNumericRows(TDorvikFrm& form, const std::vector<std::array<double, 4>>& rows)
    {
        std::vector<std::array<std::string, 4>> text;
        for (const auto& r : rows)
            text.push_back({FloatToStrNoNegZero(r[0], 3), FloatToStrNoNegZero(r[1], 3),
                            FloatToStrNoNegZero(r[2], 3), FloatToStrNoNegZero(r[3], 3)});
        SetRows(form, text);
    }

    // Chooses a control-point method by its combo index.
    static void UseMethod(TDorvikFrm& form, int comboIndex)
    {
        // The points radio button is checked before the method is chosen, and ControlsUpdate then
        // applies both. Combo index 0 yields TransformMethod 1, as the first test checks.
        C<QRadioButton>(form, "RadioButtonTtPoints")->setChecked(true);
        C<QComboBox>(form, "ComboBoxTransMet")->setCurrentIndex(comboIndex);
        form.ControlsUpdate();
    }

    // Chooses two systems as the user does.
    static void UseSystems(TDorvikFrm& form, const QString& src, const QString& dst)
    {
        // findText returns -1 for an empty or unknown name, which leaves that combo without a
        // selection. Tests pass "" to make the set-up fail. ComboBoxProj1Change runs before
        // ControlsUpdate.
        C<QRadioButton>(form, "RadioButtonTtProj")->setChecked(true);
        auto* c1 = C<QComboBox>(form, "ComboBoxProj1");
        auto* c2 = C<QComboBox>(form, "ComboBoxProj2");
        c1->setCurrentIndex(c1->findText(src));
        c2->setCurrentIndex(c2->findText(dst));
        form.ComboBoxProj1Change();
        form.ControlsUpdate();
    }

private slots:
    // Runs once per test run. cleanupTestCase shuts the same parts down in reverse order.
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

    void init()
    {
        // A new temporary directory for every test, so files written by one test never reach the
        // next.
        scratch = std::make_unique<QTemporaryDir>();
        QVERIFY(scratch->isValid());
        const QByteArray root = scratch->path().toUtf8();
        PointFoldersAt(root);
        binDir = Scratch("bin/");
        fs::create_directories(binDir + "Transf");
        // copy_file throws if the source is missing or the target already exists. The target is
        // always new, because the scratch directory is.
        fs::copy_file(std::string(DORVIK_BIN_DIR) + "/Transf/proj.txt", binDir + "Transf/proj.txt");
        SetProgramPath(binDir + "Dorvik");
        // The program path is set first, then TransfDir and the set-up globals are cleared, and
        // only then does DorvikMainStartup run, so it starts from the fresh folder and an empty
        // set-up.
        TransfDir.clear();
        TransformSetupReset();
        DorvikMainStartup();
        messages.clear();
        dialogFile.clear();
        // Clears counts, prompts, picks and the export path left by an earlier test before the
        // link is handed out.
        cad = TFakeCad();
        SetCadLinkCalls(&cad);
        // Every message box is recorded and answered with OK, so no test ever blocks on a dialog.
        SetMessageResponder([this](const TMessageRequest& r) {
            messages.push_back({r.text, r.type});
            return int(mrOk);
        });
        // Only a QFileDialog is accepted, and only when dialogFile is set; it then selects that
        // file. Any other modal dialog, or a file dialog with dialogFile empty, is rejected as if
        // cancelled.
        SetModalResponder([this](QDialog& d) {
            auto* dialog = qobject_cast<QFileDialog*>(&d);
            if (!dialog || dialogFile.isEmpty())
                return int(QDialog::Rejected);
            dialog->selectFile(dialogFile);
            return int(QDialog::Accepted);
        });
    }

    // The link and both responders are detached before the main window's globals shut down and the
    // scratch folder is removed. The responders capture this and the link points at cad.
    void cleanup()
    {
        SetCadLinkCalls(nullptr);
        SetMessageResponder(nullptr);
        SetModalResponder(nullptr);
        DorvikMainShutdown();
        TransformSetupReset();
        scratch.reset();
    }

    // ---- control-point set-up ----

    void helmertWithTwoOfFourSelectedRows()
    {
        // Four rows with rows 1 and 3 selected. The selection limits the fit to those two points,
        // giving ControlPointCount 2. That is too few for the Hausbrandt corrections, so
        // UseHausbrandt stays off while the box stays checked.
        auto form = Open();
        std::vector<std::array<std::string, 4>> rows;
        for (int i = 0; i < 4; ++i)
            rows.push_back({kTaskPoints[i].xp, kTaskPoints[i].yp, kTaskPoints[i].xw, kTaskPoints[i].yw});
        SetRows(*form, rows);
        TNvGrid* g = Grid(*form);
        // A stale residual in unselected row 2. The loop below expects rows 2 and 4 to end empty,
        // so the set-up must clear residuals of rows it did not use.
        g->SetCells(cpColVX, 2, "9.999");  // a residual left from an earlier set-up
        g->SelectRow(1);
        g->SelectRow(3);
        C<QCheckBox>(*form, "CheckBoxHausbrandt")->setChecked(true);
        UseMethod(*form, 0);
        QCOMPARE(TransformMethod, 1);

        QVERIFY(form->CheckTransformSetup());
        QCOMPARE(ControlPointCount, 2);
        QCOMPARE(int(messages.size()), 1);
        QCOMPARE(messages[0].text,
                 QString("Za mało punktów wpasowania aby zastosować poprawki Hausbrandta"));
        QCOMPARE(messages[0].type, mtWarning);
        QVERIFY(!UseHausbrandt);
        QVERIFY(C<QCheckBox>(*form, "CheckBoxHausbrandt")->isChecked());
        // Residual cells are filled exactly where the row took part, here rows 1 and 3, and empty
        // everywhere else.
        for (int r = 1; r <= 4; ++r)
            for (int c : {cpColVX, cpColVY, cpColVXY}) {
                const bool took = r == 1 || r == 3;
                QVERIFY2(g->Cells(c, r).empty() != took, qPrintable(QString("row %1 col %2").arg(r).arg(c)));
            }
        // Two points fit a similarity exactly.
        QCOMPARE(g->Cells(cpColVXY, 1), std::string("0.000"));
        // Lines in the summary are separated by "\r", and it ends with "\r\n". With exactly the
        // minimum of points there is no mean-error line.
        const QString summary = QString::fromStdString(SetupSummary);
        QVERIFY(summary.startsWith("Metoda transformacji: przez podobieństwo (Helmert).\rU="));
        QVERIFY(summary.endsWith("\r\n"));
        QVERIFY(!summary.contains("mx="));
        // A successful control-point set-up clears NeedCalc.
        QVERIFY(!form->NeedCalc);
    }

    // Minimum points per combo index: 0 needs 2, 1 needs 3, 2 needs 6, 3 needs 10, 4 needs 4. Each
    // pair of rows tries one below the minimum, which fails, and exactly the minimum, which
    // passes. 6 and 10 match the coefficients per coordinate of full second- and third-order
    // polynomials.
    void minimumPerMethod_data()
    {
        QTest::addColumn<int>("comboIndex");
        QTest::addColumn<int>("points");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("message");
        QTest::newRow("Helmert 1") << 0 << 1 << false << "minimum 2";
        QTest::newRow("Helmert 2") << 0 << 2 << true << "";
        QTest::newRow("affine 2") << 1 << 2 << false << "minimum 3";
        QTest::newRow("affine 3") << 1 << 3 << true << "";
        QTest::newRow("second order 5") << 2 << 5 << false << "minimum 6";
        QTest::newRow("second order 6") << 2 << 6 << true << "";
        QTest::newRow("third order 9") << 3 << 9 << false << "minimum 10";
        QTest::newRow("third order 10") << 3 << 10 << true << "";
        QTest::newRow("bilinear 3") << 4 << 3 << false << "minimum 4";
        QTest::newRow("bilinear 4") << 4 << 4 << true << "";
    }

    // SetupSummary is primed with "earlier" so a failing set-up is seen to leave it untouched,
    // while a passing one is seen to replace it.
    void minimumPerMethod()
    {
        QFETCH(int, comboIndex);
        QFETCH(int, points);
        QFETCH(bool, ok);
        QFETCH(QString, message);
        auto form = Open();
        SetNumericRows(*form, ScatterPoints(points));
        UseMethod(*form, comboIndex);
        SetupSummary = "earlier";
        QCOMPARE(form->CheckTransformSetup(), ok);
        if (ok) {
            QVERIFY(messages.empty());
            // Exactly the minimum: no mean errors.
            QVERIFY(!QString::fromStdString(SetupSummary).contains("mx="));
        } else {
            QCOMPARE(int(messages.size()), 1);
            QCOMPARE(messages[0].type, mtWarning);
            QCOMPARE(messages[0].text,
                     "Za mało punktów wpasowania dla tej metody (" + message + ")");
            QCOMPARE(SetupSummary, std::string("earlier"));
        }
    }

    // Eight scattered points against an affine fit's minimum of three leave redundancy. The
    // anchored pattern therefore demands the whole summary: the method line, six coefficients, and
    // mean errors with three decimals.
    void meanErrorsAboveTheMinimum()
    {
        auto form = Open();
        SetNumericRows(*form, ScatterPoints(8));
        UseMethod(*form, 1);
        QVERIFY(form->CheckTransformSetup());
        const QString summary = QString::fromStdString(SetupSummary);
        QVERIFY2(summary.contains(QRegularExpression(
                     "^Metoda transformacji: afiniczna \\(general affine\\)\\.\\r"
                     "a0=[^,]+, a1=[^,]+, a2=[^,]+\\r\\nb0=[^,]+, b1=[^,]+, b2=[^,]+\\r\\n"
                     "mx=\\d+\\.\\d{3}, my=\\d+\\.\\d{3}, mt=\\d+\\.\\d{3}$")),
                 qPrintable(summary));
    }

    // All three source points coincide, so the sum of squared source offsets is 0 (sq in the
    // reference computation below). The set-up reports one error and NeedCalc stays true.
    void degenerateControlPointsFailTheSetup()
    {
        auto form = Open();
        SetRows(*form, {{"100", "200", "1", "2"}, {"100", "200", "3", "4"}, {"100", "200", "5", "6"}});
        UseMethod(*form, 0);
        QVERIFY(!form->CheckTransformSetup());
        QCOMPARE(int(messages.size()), 1);
        QCOMPARE(messages[0].type, mtError);
        QVERIFY(form->NeedCalc);
    }

    // One row more than MaxControlPoints, filled inside BeginUpdate/EndUpdate as one batch. The
    // set-up warns, fits the first MaxControlPoints rows and leaves the extra row without a
    // residual.
    void moreRowsThanTheArrayHoldsWarnAndUseTheFirst()
    {
        auto form = Open();
        TNvGridModel& g = Grid(*form)->Data();
        const int rows = MaxControlPoints + 1;
        g.BeginUpdate();
        g.SetRowCount(rows + 1);
        for (int r = 1; r <= rows; ++r) {
            // Source X is r%1000 "." r/1000, so r = 1234 gives "234.1" and r = 1001 gives "1.1".
            // The destination adds 10 to X and 20 to Y, a pure shift that a similarity fits with
            // zero residuals.
            g.SetCell(cpColXp, r, std::to_string(r % 1000) + "." + std::to_string(r / 1000));
            g.SetCell(cpColYp, r, std::to_string(r % 777));
            g.SetCell(cpColXw, r, std::to_string(r % 1000 + 10) + "." + std::to_string(r / 1000));
            g.SetCell(cpColYw, r, std::to_string(r % 777 + 20));
        }
        g.EndUpdate();
        UseMethod(*form, 0);
        QVERIFY(form->CheckTransformSetup());
        QCOMPARE(ControlPointCount, MaxControlPoints);
        QCOMPARE(int(messages.size()), 1);
        QCOMPARE(messages[0].type, mtWarning);
        // The warning names both the row count and the limit; here they are 30001 and 30000.
        QVERIFY2(messages[0].text.contains("30001") && messages[0].text.contains("30000"),
                 qPrintable(messages[0].text));
        QCOMPARE(g.Cell(cpColVX, rows - 1), std::string("0.000"));
        QCOMPARE(g.Cell(cpColVX, rows), std::string(""));
    }

    // ---- between systems ----

    void betweenSystemsSummary_data()
    {
        // Each row gives two systems, whether the corrections box is enabled, the wish to tick it,
        // and the expected summary. The summary lines are joined by "\r", and a third line is
        // added only when corrections are on.
        QTest::addColumn<QString>("src");
        QTest::addColumn<QString>("dst");
        QTest::addColumn<bool>("boxEnabled");
        QTest::addColumn<bool>("check");
        QTest::addColumn<QString>("summary");
        QTest::newRow("1965 with corrections")
            << "1965/1" << "1992" << true << true
            << "Układ pierwotny: 1965/1\rUkład wtórny: 1992\rKorekty globalne";
        QTest::newRow("1965 destination without corrections")
            << "1992" << "1965/3" << true << false << "Układ pierwotny: 1992\rUkład wtórny: 1965/3";
        QTest::newRow("no 1965 system")
            << "2000/6" << "1992" << false << true << "Układ pierwotny: 2000/6\rUkład wtórny: 1992";
        QTest::newRow("two PROJ systems")
            << "UTM 34N" << "WGS 84" << false << true << "Układ pierwotny: UTM 34N\rUkład wtórny: WGS 84";
    }

    void betweenSystemsSummary()
    {
        QFETCH(QString, src);
        QFETCH(QString, dst);
        QFETCH(bool, boxEnabled);
        QFETCH(bool, check);
        QFETCH(QString, summary);
        auto form = Open();
        UseSystems(*form, src, dst);
        QCOMPARE(SourceProjName, src.toStdString());
        QCOMPARE(DestProjName, dst.toStdString());
        auto* box = C<QCheckBox>(*form, "CheckBoxGlobCor");
        QCOMPARE(box->isEnabled(), boxEnabled);
        // Only an enabled box is ticked. Kor65Enabled must equal enabled AND checked, so a
        // disabled box never turns corrections on.
        if (box->isEnabled())
            box->setChecked(check);
        // NeedCalc is set to true first, so the check below proves that a between-systems set-up
        // leaves the flag alone.
        form->NeedCalc = true;
        QVERIFY(form->CheckTransformSetup());
        QVERIFY(messages.empty());
        QCOMPARE(QString::fromStdString(SetupSummary), summary);
        QCOMPARE(Kor65Enabled(), boxEnabled && check);
        // Only a control-point set-up clears the calculator's flag.
        QVERIFY(form->NeedCalc);
    }

    void betweenSystemsWithoutASystem()
    {
        auto form = Open();
        // An empty destination makes findText return -1, so no destination system is chosen.
        UseSystems(*form, "1992", "");
        QVERIFY(!form->CheckTransformSetup());
        QCOMPARE(int(messages.size()), 1);
        QCOMPARE(messages[0].text, QString("Nieprawidłowe określenie układów"));
        QCOMPARE(messages[0].type, mtError);
    }

    // The information box uses "\n" between lines, while SetupSummary uses "\r".
    void calculateShowsTheSummary()
    {
        auto form = Open();
        UseSystems(*form, "2000/6", "1992");
        form->ButtonCalculateTransformationClick();
        QCOMPARE(int(messages.size()), 1);
        QCOMPARE(messages[0].type, mtInformation);
        QCOMPARE(messages[0].text, QString("Układ pierwotny: 2000/6\nUkład wtórny: 1992"));
    }

    // The systems were chosen as 2000/6 to 1992. The task then loads 1992 to 2000/7, and the
    // acceptance ranges and source name must follow the loaded task, not the earlier choice.
    void acceptanceRangesFollowTheLoadedTask()
    {
        auto form = Open();
        UseSystems(*form, "2000/6", "1992");
        const std::string task = Scratch("task.tra");
        // A CRLF INI text holding just the radio buttons and the [Projections] section.
        std::ofstream(task, std::ios::binary)
            << "[TRadioButton]\r\nRadioButtonTtProj=1\r\nRadioButtonTtPoints=0\r\n"
               "[Projections]\r\n1=1992\r\n2=2000/7\r\n";
        form->ReadFile(task);
        QVERIFY(form->CheckTransformSetup());
        const TFileTransformContext ctx = form->FileTransformContext();
        QCOMPARE(ctx.AcceptXMin, 125000.0);
        QCOMPARE(ctx.AcceptYMin, 144000.0);
        QCOMPARE(ctx.AcceptXMax, 909000.0);
        QCOMPARE(ctx.AcceptYMax, 877000.0);
        QCOMPARE(SourceProjName, std::string("1992"));

        // Control points: a box around the first source point.
        SetRows(*form, {{"5500000.5", "6500000", "1", "2"}, {"5500100", "6500100", "3", "4"}});
        UseMethod(*form, 0);
        QVERIFY(form->CheckTransformSetup());
        const TFileTransformContext cp = form->FileTransformContext();
        QCOMPARE(cp.AcceptXMin, 5490000.5);
        QCOMPARE(cp.AcceptXMax, 5510000.5);
        QCOMPARE(cp.AcceptYMin, 6490000.0);
        QCOMPARE(cp.AcceptYMax, 6510000.0);
    }

    // ---- calculator ----

    void calculatorDecimals_data()
    {
        // Eight decimals are expected only when the destination is geographic, three otherwise. An
        // empty source means a Helmert set-up from the five task points instead of two systems.
        QTest::addColumn<QString>("src");
        QTest::addColumn<QString>("dst");
        QTest::addColumn<double>("xp");
        QTest::addColumn<double>("yp");
        QTest::addColumn<int>("decimals");
        QTest::newRow("geographic PROJ destination") << "1992" << "WGS 84" << 500000.0 << 500000.0 << 8;
        QTest::newRow("plane destination") << "1992" << "2000/6" << 500000.0 << 500000.0 << 3;
        QTest::newRow("geographic source, plane destination") << "WGS 84" << "1992" << 52.0 << 19.0 << 3;
        QTest::newRow("control points") << "" << "" << 5500000.0 << 6500000.0 << 3;
    }

    void calculatorDecimals()
    {
        QFETCH(QString, src);
        QFETCH(QString, dst);
        QFETCH(double, xp);
        QFETCH(double, yp);
        QFETCH(int, decimals);
        auto form = Open();
        if (src.isEmpty()) {
            std::vector<std::array<std::string, 4>> rows;
            for (const TCp& p : kTaskPoints)
                rows.push_back({p.xp, p.yp, p.xw, p.yw});
            SetRows(*form, rows);
            UseMethod(*form, 0);
        } else {
            UseSystems(*form, src, dst);
        }
        C<TValEdit>(*form, "ValEditXp")->SetValue(xp);
        C<TValEdit>(*form, "ValEditYp")->SetValue(yp);
        form->ButtonCalcClick();
        QVERIFY(messages.empty());
        // For decimals = 3 the pattern is ^-?\d+\.\d{3}$, so "498954.857" matches and "498954.86"
        // does not.
        const QRegularExpression pattern(QString("^-?\\d+\\.\\d{%1}$").arg(decimals));
        const QString xw = C<QLineEdit>(*form, "EditXw")->text();
        const QString yw = C<QLineEdit>(*form, "EditYw")->text();
        QVERIFY2(pattern.match(xw).hasMatch(), qPrintable(xw));
        QVERIFY2(pattern.match(yw).hasMatch(), qPrintable(yw));
        // At least one output must be non-zero, so a blank-but-formatted result of zeros fails.
        QVERIFY(xw.toDouble() != 0 || yw.toDouble() != 0);
        // The calculator repeats without a new set-up once control points
        // are set up; between systems it sets up every time.
        QCOMPARE(form->NeedCalc, !src.isEmpty());
    }

    // The source is empty, so the set-up fails. Both result fields are emptied and exactly one
    // message is raised.
    void calculatorStopsWhenTheSetupFails()
    {
        auto form = Open();
        UseSystems(*form, "", "1992");
        C<QLineEdit>(*form, "EditXw")->setText("old");
        C<QLineEdit>(*form, "EditYw")->setText("old");
        form->ButtonCalcClick();
        // No earlier result stays under the error.
        QCOMPARE(C<QLineEdit>(*form, "EditXw")->text(), QString());
        QCOMPARE(C<QLineEdit>(*form, "EditYw")->text(), QString());
        QCOMPARE(int(messages.size()), 1);
    }

    // A latitude of 95 cannot be transformed. The calculator raises one message naming the point
    // and empties both outputs, including the "old" text.
    void calculatorShowsAPointThatCannotBeTransformed()
    {
        auto form = Open();
        // A latitude beyond the pole has no Mercator image.
        UseSystems(*form, "WGS 84", "Google Projection");
        C<TValEdit>(*form, "ValEditXp")->SetValue(95);
        C<TValEdit>(*form, "ValEditYp")->SetValue(19);
        C<QLineEdit>(*form, "EditXw")->setText("old");
        form->ButtonCalcClick();
        QCOMPARE(C<QLineEdit>(*form, "EditXw")->text(), QString());
        QCOMPARE(C<QLineEdit>(*form, "EditYw")->text(), QString());
        QCOMPARE(int(messages.size()), 1);
        QVERIFY(messages[0].text.contains("Nie można przetransformować punktu"));
    }


    // Each field is read before the set-up; a refused one shows why and
    // leaves no result.
    void calculatorNamesWhatIsWrongWithAField_data()
    {
        QTest::addColumn<QString>("xp");
        QTest::addColumn<QString>("yp");
        QTest::addColumn<QString>("message");
        // Empty and blank fields each have their own message naming the axis.
        QTest::newRow("empty X") << "" << "6500000" << "Pole współrzędnej X jest puste";
        QTest::newRow("blank Y") << "5500000" << "  " << "Pole współrzędnej Y jest puste";
        // Values beyond the bound of 100000000 are refused, and so is "-1e999", whose parse
        // overflows. Both are reported as out of range, not as non-numbers.
        QTest::newRow("1e12 is out of range")
            << "1e12" << "6500000" << "Współrzędna X punktu jest poza zakresem (największa wartość: 100000000)";
        QTest::newRow("overflow is out of range")
            << "5500000" << "-1e999" << "Współrzędna Y punktu jest poza zakresem (największa wartość: 100000000)";
        QTest::newRow("no digit") << "abc" << "6500000" << "Współrzędne punktu nie są liczbami";
        // The bound itself is accepted on both signs, so the range is inclusive. A trailing unit
        // and a comma decimal separator are accepted too.
        QTest::newRow("the bound itself") << "1e8" << "-100000000" << "";
        QTest::newRow("a unit after the number") << "5500000 m" << "6500000,5" << "";
    }

    void calculatorNamesWhatIsWrongWithAField()
    {
        QFETCH(QString, xp);
        QFETCH(QString, yp);
        QFETCH(QString, message);
        auto form = Open();
        std::vector<std::array<std::string, 4>> rows;
        for (const TCp& p : kTaskPoints)
            rows.push_back({p.xp, p.yp, p.xw, p.yw});
        SetRows(*form, rows);
        UseMethod(*form, 0);
        // Typed, then left for the button: each field shows its value again.
        for (const auto& [name, text] : {std::pair{"ValEditXp", xp}, std::pair{"ValEditYp", yp}}) {
            C<TValEdit>(*form, name)->setText(text);
            QFocusEvent out(QEvent::FocusOut, Qt::MouseFocusReason);
            QApplication::sendEvent(C<TValEdit>(*form, name), &out);
        }
        C<QLineEdit>(*form, "EditXw")->setText("old");
        C<QLineEdit>(*form, "EditYw")->setText("old");
        form->ButtonCalcClick();
        const QString xw = C<QLineEdit>(*form, "EditXw")->text();
        const QString yw = C<QLineEdit>(*form, "EditYw")->text();
        if (message.isEmpty()) {
            // The failure text reads messages[0] only when one exists, to avoid indexing an empty
            // vector.
            QVERIFY2(messages.empty(), messages.empty() ? "" : qPrintable(messages[0].text));
            QVERIFY2(QRegularExpression("^-?\\d+\\.\\d{3}$").match(xw).hasMatch(), qPrintable(xw));
            QVERIFY2(QRegularExpression("^-?\\d+\\.\\d{3}$").match(yw).hasMatch(), qPrintable(yw));
            return;
        }
        QCOMPARE(int(messages.size()), 1);
        QCOMPARE(messages[0].type, mtError);
        QCOMPARE(messages[0].text, message);
        QCOMPARE(xw, QString());
        QCOMPARE(yw, QString());
    }

    // ---- task end to end ----

    void taskWithControlPointsTransformsAPoint()
    {
        // Reads a task holding the five task points with Hausbrandt on. The set-up must pass
        // silently with all five points used.
        auto form = Open();
        form->ReadFile(std::string(DORVIK_TEST_DATA) + "/helmert_hausbrandt.tra");
        QCOMPARE(TransformMethod, 1);
        QVERIFY(form->CheckTransformSetup());
        QVERIFY(messages.empty());
        QVERIFY(UseHausbrandt);
        QCOMPARE(ControlPointCount, 5);

        // The same computation, done here on its own.
        const int n = 5;
        // Reference fit in long double, centred on the means: a = Σ(dxp·dxw + dyp·dyw)/Σ(dxp² +
        // dyp²) and b = Σ(dxp·dyw − dyp·dxw)/Σ(dxp² + dyp²). This is the least-squares similarity
        // the form must reproduce.
        long double xp[n], yp[n], xw[n], yw[n];
        long double mxp = 0, myp = 0, mxw = 0, myw = 0;
        for (int i = 0; i < n; ++i) {
            xp[i] = StrToFloatTolerant(kTaskPoints[i].xp);
            yp[i] = StrToFloatTolerant(kTaskPoints[i].yp);
            xw[i] = StrToFloatTolerant(kTaskPoints[i].xw);
            yw[i] = StrToFloatTolerant(kTaskPoints[i].yw);
            // The means are built as sums of x/n.
            mxp += xp[i] / n;
            myp += yp[i] / n;
            mxw += xw[i] / n;
            myw += yw[i] / n;
        }
        long double sa = 0, sb = 0, sq = 0;
        for (int i = 0; i < n; ++i) {
            const long double dxp = xp[i] - mxp, dyp = yp[i] - myp;
            const long double dxw = xw[i] - mxw, dyw = yw[i] - myw;
            sa += dxp * dxw + dyp * dyw;
            sb += dxp * dyw - dyp * dxw;
            sq += dxp * dxp + dyp * dyp;
        }
        const long double a = sa / sq, b = sb / sq;
        auto helmert = [&](long double x, long double y, long double& X, long double& Y) {
            X = mxw + a * (x - mxp) - b * (y - myp);
            Y = myw + b * (x - mxp) + a * (y - myp);
        };
        // This point is no control point, so every inverse-square distance weight below is finite.
        // At a control point the weight would be 1/0, which is why the check at a control point
        // compares with its destination instead.
        const double px = 5500321.5, py = 6500654.25;
        long double ex = 0, ey = 0;
        helmert(px, py, ex, ey);
        long double sw = 0, swx = 0, swy = 0;
        for (int i = 0; i < n; ++i) {
            long double X = 0, Y = 0;
            helmert(xp[i], yp[i], X, Y);
            // The Hausbrandt step adds the weighted mean of the control points' residuals
            // (destination minus Helmert image) to the Helmert result, with weight 1/d².
            const long double w = 1 / ((xp[i] - px) * (xp[i] - px) + (yp[i] - py) * (yp[i] - py));
            sw += w;
            swx += w * (xw[i] - X);
            swy += w * (yw[i] - Y);
        }
        ex += swx / sw;
        ey += swy / sw;

        double outX = 0, outY = 0;
        form->TransformPoint(px, py, outX, outY);
        // The form's result must agree with this computation to within 1e-6 on both axes.
        QVERIFY2(std::fabs(outX - double(ex)) < 1e-6, qPrintable(QString::number(outX - double(ex))));
        QVERIFY2(std::fabs(outY - double(ey)) < 1e-6, qPrintable(QString::number(outY - double(ey))));
        // A control point lands on its destination.
        form->TransformPoint(5501000, 6500200, outX, outY);
        QVERIFY(std::fabs(outX - 498954.857) < 1e-6);
        QVERIFY(std::fabs(outY - 502715.303) < 1e-6);
        // ToDeg stays false, because the output is plane coordinates.
        QVERIFY(!form->ToDeg);
        // The summary names the similarity and its mean errors.
        const QString summary = QString::fromStdString(SetupSummary);
        // U, V and r are shown with seven decimals and E with five. The mean errors use three
        // decimals, and the summary ends the line after them.
        QVERIFY2(summary.contains(QRegularExpression(
                     "\\.\\rU=-?\\d\\.\\d{7}, V=\\d\\.\\d{7}, r=\\d\\.\\d{7}, E=-?\\d+\\.\\d{5}\\r\\n"
                     "mx=\\d\\.\\d{3}, my=\\d\\.\\d{3}, mt=\\d\\.\\d{3}$")),
                 qPrintable(summary));
    }

    // ---- grid commands ----

    void swappingTwiceRestoresGridAndSystems()
    {
        // A swap exchanges the two combos and the source and destination columns of every row. P1
        // moves from cpColSrcId to cpColDstId, and row 2's "7" becomes Xp while its empty Yp
        // becomes Yw. Residuals stay, and a second swap restores every cell.
        auto form = Open();
        UseSystems(*form, "2000/6", "1992");
        SetRows(*form, {{"1", "2", "3", "4"}, {"5", "", "7", "8"}});
        TNvGrid* g = Grid(*form);
        g->SetCells(cpColSrcId, 1, "P1");
        g->SetCells(cpColVX, 2, "0.004");
        // A value copy of the grid's data, taken before the swaps, for the cell-by-cell comparison
        // at the end.
        const TNvGridModel before = g->Data();
        form->MenuItemSwapProjectionsClick();
        QCOMPARE(C<QComboBox>(*form, "ComboBoxProj1")->currentText(), QString("1992"));
        QCOMPARE(C<QComboBox>(*form, "ComboBoxProj2")->currentText(), QString("2000/6"));
        QCOMPARE(g->Cells(cpColDstId, 1), std::string("P1"));
        QCOMPARE(g->Cells(cpColXp, 2), std::string("7"));
        QCOMPARE(g->Cells(cpColYw, 2), std::string(""));
        QCOMPARE(g->Cells(cpColVX, 2), std::string("0.004"));
        // The engine's names wait for the next set-up.
        QCOMPARE(SourceProjName, std::string("2000/6"));
        form->MenuItemSwapProjectionsClick();
        QCOMPARE(C<QComboBox>(*form, "ComboBoxProj1")->currentText(), QString("2000/6"));
        for (int r = 0; r < g->RowCount(); ++r)
            for (int c = 0; c < g->ColCount(); ++c)
                QCOMPARE(g->Cells(c, r), before.Cell(c, r));
    }

    // A new value in any of the six point columns clears that row's residuals. Writing "1" over
    // row 1's existing "1" in Xp is no change and keeps them.
    void editingARowsPointClearsItsResiduals_data()
    {
        QTest::addColumn<int>("col");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("cleared");
        QTest::newRow("source number") << int(cpColSrcId) << "P7" << true;
        QTest::newRow("source X") << int(cpColXp) << "5000.5" << true;
        QTest::newRow("source Y emptied") << int(cpColYp) << "" << true;
        QTest::newRow("destination number") << int(cpColDstId) << "W7" << true;
        QTest::newRow("destination X") << int(cpColXw) << "7001" << true;
        QTest::newRow("destination Y") << int(cpColYw) << "4001" << true;
        QTest::newRow("same text") << int(cpColXp) << "1" << false;
    }

    // Typed through the view as the user does; the other rows keep theirs.
    void editingARowsPointClearsItsResiduals()
    {
        QFETCH(int, col);
        QFETCH(QString, text);
        QFETCH(bool, cleared);
        auto form = Open();
        SetRows(*form, {{"1", "2", "3", "4"}, {"1", "2", "3", "4"}});
        TNvGrid* g = Grid(*form);
        for (int r = 1; r <= 2; ++r)
            for (int c : {cpColVX, cpColVY, cpColVXY})
                g->SetCells(c, r, "0.004");
        // Model row 0 is grid row 1, because the model has no header row. The edit goes through
        // setData, the view's path, rather than SetCells.
        QVERIFY(g->model()->setData(g->model()->index(0, col), text));
        for (int c : {cpColVX, cpColVY, cpColVXY}) {
            QCOMPARE(g->Cells(c, 1), std::string(cleared ? "" : "0.004"));
            QCOMPARE(g->Cells(c, 2), std::string("0.004"));
        }
    }

    // A pick replaces only its row's residuals; a swap of the systems keeps
    // every row's.
    void residualsAfterAPickAndASwap()
    {
        // Three points give a fitted Helmert with a residual in row 1. The cursor is then put on
        // row 3's destination X so the pick writes the destination side.
        auto form = Open();
        UseMethod(*form, 0);
        std::vector<std::array<std::string, 4>> rows;
        for (int i = 0; i < 3; ++i)
            rows.push_back({kTaskPoints[i].xp, kTaskPoints[i].yp, kTaskPoints[i].xw, kTaskPoints[i].yw});
        SetRows(*form, rows);
        TNvGrid* g = Grid(*form);
        QVERIFY(form->CheckTransformSetup());
        const std::string residual = g->Cells(cpColVXY, 1);
        QVERIFY(!residual.empty());
        g->Data().SelectCell(cpColXw, 3);

        cad.platform = cpAutoCad;
        cad.pickResult = 1;
        cad.pickX = 5500123.4567;
        cad.pickY = 1.0;
        form->ButtonGetPointClick();
        // The picked X of 5500123.4567 is written rounded to three decimals. Only row 3's
        // residuals are cleared, and row 1 keeps the value it had.
        QCOMPARE(g->Cells(cpColXw, 3), std::string("5500123.457"));
        QVERIFY(g->Cells(cpColVXY, 3).empty());
        QCOMPARE(g->Cells(cpColVXY, 1), residual);

        form->MenuItemSwapProjectionsClick();
        QCOMPARE(g->Cells(cpColVXY, 1), residual);
        QCOMPARE(g->Cells(cpColVXY, 2).empty(), false);
    }

    // A set-up that fails leaves no residual of the fit before it.
    void failedSetupClearsTheResiduals_data()
    {
        // Selecting row 1 alone leaves one point, below Helmert's two. Rows 4 and 5 both hold task
        // point 3, so selecting them gives two coincident points.
        QTest::addColumn<QList<int>>("selected");
        QTest::newRow("too few points") << QList<int>{1};
        QTest::newRow("coincident points") << QList<int>{4, 5};
    }

    void failedSetupClearsTheResiduals()
    {
        QFETCH(QList<int>, selected);
        auto form = Open();
        UseMethod(*form, 0);
        std::vector<std::array<std::string, 4>> rows;
        // Indices 0, 1, 2, 3, 3 make row 5 repeat row 4. With all five rows the fit still
        // succeeds, so the residuals exist before the failing set-up.
        for (int i : {0, 1, 2, 3, 3})
            rows.push_back({kTaskPoints[i].xp, kTaskPoints[i].yp, kTaskPoints[i].xw, kTaskPoints[i].yw});
        SetRows(*form, rows);
        TNvGrid* g = Grid(*form);
        QVERIFY(form->CheckTransformSetup());
        QVERIFY(!g->Cells(cpColVXY, 1).empty());
        for (int r : selected)
            g->SelectRow(r);
        QVERIFY(!form->CheckTransformSetup());
        QCOMPARE(int(messages.size()), 1);
        for (int r = 1; r < g->RowCount(); ++r)
            for (int c : {cpColVX, cpColVY, cpColVXY}) {
                QCOMPARE(g->Cells(c, r), std::string());
                // The view's model is checked as well as the cells, so no stale residual text
                // stays on screen.
                QCOMPARE(g->model()->index(r - 1, c).data().toString(), QString());
            }
        // The points themselves stay.
        QCOMPARE(g->Cells(cpColXp, 1), std::string(kTaskPoints[0].xp));
    }

    // A task read again shows no residual of an earlier fit; residuals alone
    // are no unsaved change, an edited point is.
    void reopenedTaskShowsNoResiduals()
    {
        // The saved task holds the residuals of the fit. Reading it back shows none, yet keeps the
        // points.
        auto form = Open();
        form->ReadFile(std::string(DORVIK_TEST_DATA) + "/helmert_hausbrandt.tra");
        QVERIFY(form->CheckTransformSetup());
        TNvGrid* g = Grid(*form);
        QVERIFY(!g->Cells(cpColVX, 1).empty());
        const std::string task = Scratch("fitted.tra");
        form->SaveFile(task);
        // The saved file is made the active one before it is read again, and SaveProject then
        // checks against that state.
        form->Setactivefilepath(task);
        std::ifstream in(task, std::ios::binary);
        const std::string saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // "\r\n7_1=" is the key the test looks for as evidence that residuals were written into
        // the saved task.
        QVERIFY2(saved.find("\r\n7_1=") != std::string::npos, "the task holds the residuals");

        form->ReadFile(task);
        for (int r = 1; r < g->RowCount(); ++r)
            for (int c : {cpColVX, cpColVY, cpColVXY})
                QCOMPARE(g->Cells(c, r), std::string());
        QCOMPARE(g->Cells(cpColXw, 2), std::string("498954.857"));
        // Straight after the read there is no unsaved change, so SaveProject succeeds without a
        // message. Residuals alone do not count as a change.
        QVERIFY(form->SaveProject());
        QVERIFY(messages.empty());

        g->SetCells(cpColXw, 2, "498954.858");
        // An edited destination X is a change. With the message answered OK, SaveProject returns
        // false and raises one message containing the "not saved" text.
        QVERIFY(!form->SaveProject());
        QCOMPARE(int(messages.size()), 1);
        QVERIFY(messages[0].text.contains("Nie zapisano zadania"));
    }

    // Toggling selects the cursor's row and moves the cursor down one row, but not past the last
    // row. A third toggle on row 2 deselects it, and invert then flips both rows.
    void selectPointTogglesAndMovesDown()
    {
        auto form = Open();
        SetRows(*form, {{"1", "1", "1", "1"}, {"2", "2", "2", "2"}});
        TNvGrid* g = Grid(*form);
        g->SetRow(1);
        form->MenuItemTblSelectPointClick();
        QVERIFY(g->RowSelected(1));
        QCOMPARE(g->Row(), 2);
        form->MenuItemTblSelectPointClick();
        QVERIFY(g->RowSelected(2));
        QCOMPARE(g->Row(), 2);  // the last row keeps the cursor
        form->MenuItemTblSelectPointClick();
        QVERIFY(!g->RowSelected(2));
        form->MenuItemTblIInvertSelectionClick();
        QVERIFY(!g->RowSelected(1));
        QVERIFY(g->RowSelected(2));
        form->MenuItemTblSelectAllClick();
        QCOMPARE(g->SelectedRowCount(), 2);
        form->MenuItemTblDeselectAllClick();
        QCOMPARE(g->SelectedRowCount(), 0);
    }

    // Rows 2 and 4 are selected and deleted, leaving rows "1" and "3" in order. The count falls
    // from 5 to 3, the selection is emptied, and the grid ends visible.
    void deleteSelectedKeepsTheOthersInOrder()
    {
        auto form = Open();
        SetRows(*form, {{"1", "", "", ""}, {"2", "", "", ""}, {"3", "", "", ""}, {"4", "", "", ""}});
        TNvGrid* g = Grid(*form);
        g->SelectRow(2);
        g->SelectRow(4);
        form->MenuItemTblDeleteSelectedClick();
        QCOMPARE(g->RowCount(), 3);
        QCOMPARE(g->Cells(cpColXp, 1), std::string("1"));
        QCOMPARE(g->Cells(cpColXp, 2), std::string("3"));
        QCOMPARE(g->SelectedRowCount(), 0);
        QVERIFY(!g->isHidden());
    }

    // dialogFile answers both the export and the import file dialog with the same path. The import
    // must restore every column from 1 on, plus the header, over the one-row grid set in between.
    void csvExportThenImportRestoresTheRows()
    {
        auto form = Open();
        SetRows(*form, {{"1.5", "2", "3", "4"}, {"5", "6", "7", "8.25"}});
        TNvGrid* g = Grid(*form);
        const TNvGridModel before = g->Data();
        dialogFile = QString::fromStdString(Scratch("points.csv"));
        form->MenuItemTblEksportCSVClick();
        QVERIFY(fs::exists(Scratch("points.csv")));
        SetRows(*form, {{"9", "9", "9", "9"}});
        form->MenuItemTblImportCSVClick();
        // The import sets the global SkipCsvHeaderLine. It is reset at the end so it does not
        // reach later tests.
        QVERIFY(SkipCsvHeaderLine);
        for (int r = 1; r <= 2; ++r)
            for (int c = 1; c < g->ColCount(); ++c)
                QCOMPARE(g->Cells(c, r), before.Cell(c, r));
        QCOMPARE(g->Naglowek(), before.Naglowek());
        SkipCsvHeaderLine = false;
    }

    // Every shown coordinate fits its cell whole, however it came in; the
    // columns narrow again when the long numbers go.
    void gridColumnsFitWhatTheyShow_data()
    {
        QTest::addColumn<QString>("way");
        QTest::newRow("typed") << "typed";
        QTest::newRow("set by a command") << "set";
        QTest::newRow("read from a task") << "task";
    }

    void gridColumnsFitWhatTheyShow()
    {
        QFETCH(QString, way);
        auto form = Open();
        TNvGrid* g = Grid(*form);
        // Column widths of the empty grid, recorded before any cell is filled. The end of the test
        // expects exactly these widths back.
        std::vector<int> narrow;
        for (int c = 0; c < g->ColCount(); ++c)
            narrow.push_back(g->columnWidth(c));
        // The residuals come after the points, whose change empties them.
        const std::pair<int, const char*> cells[] = {
            {cpColSrcId, "PUNKT-OSNOWY-1234567"}, {cpColXp, "5791940.337"}, {cpColYp, "-6500000.250"},
            {cpColXw, "15791940.337"}, {cpColYw, "99999999.999"}, {cpColVX, "-1234567.891"},
            {cpColVY, "7654321.500"}, {cpColVXY, "12345678.123"},
        };
        // Three rows give header row 0 and data rows 1 and 2. Every value goes to grid row 2,
        // which is model row 1.
        g->SetRowCount(3);
        if (way == "task") {
            const std::string task = Scratch("wide.tra");
            // A stand-alone grid named "CalGrd" with the form's column count and header. Saved
            // through SaveControlToIni, it makes a task whose grid section ReadFile loads into the
            // form's grid.
            TNvGrid source;
            source.setObjectName("CalGrd");
            source.SetColCount(g->ColCount());
            source.SetRowCount(3);
            source.SetNaglowek(g->Naglowek());
            for (const auto& [c, text] : cells)
                source.SetCells(c, 2, text);
            {
                TIniFile ini(task);
                SaveControlToIni(ini, &source);
            }
            form->ReadFile(task);
        } else {
            for (const auto& [c, text] : cells) {
                if (way == "typed")
                    QVERIFY(g->model()->setData(g->model()->index(1, c), QString(text)));
                else
                    g->SetCells(c, 2, text);
            }
        }
        // Lets pending layout and resize events run before widths are measured.
        QCoreApplication::processEvents();
        for (const auto& [c, text] : cells) {
            // A task read shows no residuals.
            if (way == "task" && c >= cpColVX)
                continue;
            const QModelIndex index = g->model()->index(1, c);
            const QString shown = index.data().toString();
            // Only the digits are compared, so the shown text may use either decimal separator.
            const QString digits = QString(text).remove(QRegularExpression("[.,]"));
            QVERIFY2(QString(shown).remove(QRegularExpression("[.,]")) == digits, qPrintable(shown));
            // The shown text must fit the cell's rectangle minus 4 px, and every long column must
            // be wider than it was when empty.
            const int room = g->visualRect(index).width() - 4;
            QVERIFY2(g->fontMetrics().horizontalAdvance(shown) <= room,
                     qPrintable(QString("%1 in %2 px").arg(shown).arg(room)));
            QVERIFY(g->columnWidth(c) > narrow[static_cast<std::size_t>(c)]);
        }
        // The header's titles stay whole as well.
        for (int c = 0; c < g->ColCount(); ++c) {
            const QString title = g->model()->headerData(c, Qt::Horizontal).toString();
            QVERIFY2(g->horizontalHeader()->fontMetrics().horizontalAdvance(title) <= g->columnWidth(c),
                     qPrintable(title));
        }
        // Emptying the grid must return every column to its recorded empty width, not merely to
        // something narrower.
        g->ClearGrid();
        QCoreApplication::processEvents();
        for (int c = 0; c < g->ColCount(); ++c)
            QCOMPARE(g->columnWidth(c), narrow[static_cast<std::size_t>(c)]);
    }

    // ---- the drawing side (a fake CAD link) ----

    void pickWritesTheSideOfTheCurrentColumn_data()
    {
        // From the rows: columns 2 and 3 pick on the source side and write from column 2, while 4
        // and 5 pick on the destination side and write from column 5. writtenCol + 1 receives Y. A
        // cancel, vmNoPicks or cpNone writes nothing.
        QTest::addColumn<int>("col");
        QTest::addColumn<int>("platform");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<int>("writtenCol");  // 0: nothing written
        QTest::newRow("source") << 2 << int(cpAutoCad) << 1 << "Kliknij punkt w układzie pierwotnym:" << 2;
        QTest::newRow("source by column 3") << 3 << int(cpMicroStation8) << 1 << "Kliknij punkt w układzie pierwotnym:" << 2;
        QTest::newRow("destination") << 4 << int(cpAutoCad) << 1 << "Kliknij punkt w układzie wtórnym:" << 5;
        QTest::newRow("cancelled") << 5 << int(cpAutoCad) << 0 << "Kliknij punkt w układzie wtórnym:" << 0;
        QTest::newRow("no picks") << 5 << int(cpTurboCad) << vmNoPicks << "Kliknij punkt w układzie wtórnym:" << 0;
        QTest::newRow("no platform") << 2 << int(cpNone) << 1 << "" << 0;
    }

    void pickWritesTheSideOfTheCurrentColumn()
    {
        QFETCH(int, col);
        QFETCH(int, platform);
        QFETCH(int, result);
        QFETCH(QString, prompt);
        QFETCH(int, writtenCol);
        auto form = Open();
        SetRows(*form, {{"1", "2", "3", "4"}, {"", "", "", ""}});
        TNvGrid* g = Grid(*form);
        g->Data().SelectCell(col, 2);
        cad.platform = platform;
        cad.pickResult = result;
        cad.pickX = 5500123.4567;
        // A pick Y of -0.0001 must appear as "0.000", never with a minus sign.
        cad.pickY = -0.0001;
        form->ButtonGetPointClick();
        QCOMPARE(cad.ensureCalls, 1);
        if (prompt.isEmpty())
            QVERIFY(cad.prompts.empty());
        else
            QCOMPARE(QString::fromStdString(cad.prompts.at(0)), prompt);
        // Only the picked side of row 2 changes; row 1 keeps its "1" in Xp.
        for (int c : {cpColXp, cpColYp, cpColXw, cpColYw}) {
            std::string expected;
            if (c == writtenCol)
                expected = "5500123.457";
            else if (c == writtenCol + 1)
                expected = "0.000";
            QCOMPARE(g->Cells(c, 2), expected);
        }
        QCOMPARE(g->Cells(cpColXp, 1), std::string("1"));
    }

    // With the cursor on column 5 the destination point is used, and its empty Y means no zoom.
    // Column 2 zooms to the source point, parsing "10,5" as 10.5 and passing Z as 0.
    void zoomToTheRowsPoint()
    {
        auto form = Open();
        SetRows(*form, {{"10,5", "20", "30", ""}});
        TNvGrid* g = Grid(*form);
        g->Data().SelectCell(5, 1);
        form->ButtonZoomToPointClick();
        QCOMPARE(cad.zooms, 0);  // the destination Y is empty
        g->Data().SelectCell(2, 1);
        form->ButtonZoomToPointClick();
        QCOMPARE(cad.zooms, 1);
        QCOMPARE(cad.zoomPrompt, std::string("Kliknij aby przesunąć widok do wybranego punktu"));
        QCOMPARE(cad.zoomX, 10.5);
        QCOMPARE(cad.zoomY, 20.0);
        QCOMPARE(cad.zoomZ, 0.0);
    }

    // Source X values are 0, 10, 20, 30, 30. x = 15 is 5 from rows 2 and 3, and the upper row, 2,
    // wins. x = 30 hits rows 4 and 5 exactly, and the first, 4, wins. Column 6 searches the
    // destination side, where only row 1 holds 100. A cancel leaves the cursor on row 5.
    void findPicksTheNearestRow_data()
    {
        QTest::addColumn<int>("col");
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("y");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("row");
        QTest::newRow("equally near rows: the upper") << 2 << 15.0 << 0.0 << 1 << 2;
        QTest::newRow("exact hit") << 2 << 30.0 << 0.0 << 1 << 4;
        QTest::newRow("destination side") << 6 << 101.0 << 0.0 << 1 << 1;
        QTest::newRow("cancelled: the cursor stays") << 2 << 30.0 << 0.0 << 0 << 5;
    }

    void findPicksTheNearestRow()
    {
        QFETCH(int, col);
        QFETCH(double, x);
        QFETCH(double, y);
        QFETCH(int, result);
        QFETCH(int, row);
        auto form = Open();
        SetRows(*form, {{"0", "0", "100", "0"}, {"10", "0", "0", "0"}, {"20", "0", "0", "0"},
                        {"30", "0", "0", "0"}, {"30", "0", "0", "0"}});
        TNvGrid* g = Grid(*form);
        g->Data().SelectCell(col, 5);
        cad.pickX = x;
        cad.pickY = y;
        cad.pickResult = result;
        form->ButtonFindPointByClickingClick();
        QCOMPARE(QString::fromStdString(cad.prompts.at(0)),
                 QString("Kliknij punkt, który chcesz odszukać w tabelce"));
        QCOMPARE(g->Row(), row);
    }

    // The rectangle runs from (50, 50) to (60, 59.999) on the destination side. Row 1's (50, 50)
    // lies on the edge and is selected, so edges count. Row 2's Y of 60 lies outside. Row 3,
    // already selected, stays selected, so the rectangle adds to the selection.
    void rectangleSelectsRowsOfItsSide()
    {
        auto form = Open();
        SetRows(*form, {{"0", "0", "50", "50"}, {"10", "10", "60", "60"}, {"20", "20", "0", "0"}});
        TNvGrid* g = Grid(*form);
        g->SelectRow(3);
        g->Data().SelectCell(5, 1);
        cad.rect[0] = 50;
        cad.rect[1] = 50;
        cad.rect[2] = 60;
        cad.rect[3] = 59.999;
        form->MenuItemTblSelectByRectOnDrawingClick();
        QCOMPARE(QString::fromStdString(cad.prompts.at(0)),
                 QString("Zaznacz prostokątny obszar w układzie wtórnym:"));
        QVERIFY(g->RowSelected(1));
        QVERIFY(!g->RowSelected(2));
        QVERIFY(g->RowSelected(3));

        // A cancelled rectangle selects nothing.
        cad.rectResult = 0;
        g->DeselectAllRows();
        form->MenuItemTblSelectByRectOnDrawingClick();
        QCOMPARE(g->SelectedRowCount(), 0);
    }

    void controlPointsFromDrawnLines_data()
    {
        QTest::addColumn<bool>("writes");
        QTest::addColumn<QString>("content");
        QTest::addColumn<int>("rows");
        // Each line holds an index (0 or 1), two coordinates, a third value, another field and a
        // last field. Two lines with indices 0 and 1 and the same last field form one row. The
        // file's first coordinate goes to Y and its second to X.
        QTest::newRow("two lines")
            << true
            << "0 7000.000000 5000.000000 0.000000 0 1A\n1 7001.000000 5002.000000 0.000000 0 1A\n"
               "0 7100.000000 5100.000000 0.000000 0 2B\n1 7100.500000 5100.250000 0.000000 0 2B\n"
            << 2;
        // No lines came back: the user's points stay.
        QTest::newRow("no second point") << true << "0 1 2 3 0\n" << 0;
        // An index 1 line whose last field matches no index 0 line yields no row.
        QTest::newRow("second index on another level only")
            << true << "0 1 2 3 A\n1 1 2 3 B\n0 4 5 6 B\n" << 0;
        QTest::newRow("nothing exported") << false << "" << 0;
    }

    void controlPointsFromDrawnLines()
    {
        QFETCH(bool, writes);
        QFETCH(QString, content);
        QFETCH(int, rows);
        auto form = Open();
        SetRows(*form, {{"9", "9", "9", "9"}, {"8", "8", "8", "8"}, {"7", "7", "7", "7"}});
        TNvGrid* g = Grid(*form);
        if (writes) {
            cad.exportPath = GetTempDir() + "lines.tmp";
            cad.exportContent = content.toStdString();
        }
        // The command must delete the exported file and leave the grid shown.
        form->MenuItemTblGetCPfromDesignClick();
        QVERIFY(!g->isHidden());
        if (writes)
            QVERIFY(!fs::exists(cad.exportPath));
        // When no rows come back, the three rows set earlier stay: the count is 4 with the header,
        // and Xp reads "9", "8", "7", which is 10 - r.
        if (rows == 0) {
            QCOMPARE(g->RowCount(), 4);
            for (int r = 1; r <= 3; ++r)
                QCOMPARE(g->Cells(cpColXp, r), std::to_string(10 - r));
            return;
        }
        QCOMPARE(g->RowCount(), rows + 1);
        // The first line pair 0 7000 5000 / 1 7001 5002 becomes Xp 5000, Yp 7000, Xw 5002, Yw
        // 7001, each with three decimals.
        QCOMPARE(g->Cells(cpColXp, 1), std::string("5000.000"));
        QCOMPARE(g->Cells(cpColYp, 1), std::string("7000.000"));
        QCOMPARE(g->Cells(cpColXw, 1), std::string("5002.000"));
        QCOMPARE(g->Cells(cpColYw, 1), std::string("7001.000"));
        QCOMPARE(g->Cells(cpColXw, 2), std::string("5100.250"));
        QCOMPARE(g->Cells(cpColYw, 2), std::string("7100.500"));
    }

    // The calculator's pick fills ValEditXp and ValEditYp from the picked point. Its zoom reads
    // EditXw and EditYw, accepts "52,25" as 52.25, and passes an empty prompt and Z = 0.
    void calculatorPickAndZoom()
    {
        auto form = Open();
        cad.pickX = 5500000.25;
        cad.pickY = 6500000.5;
        form->ButtonGetPoint2Click();
        QCOMPARE(QString::fromStdString(cad.prompts.at(0)), QString("Kliknij punkt:"));
        QCOMPARE(double(C<TValEdit>(*form, "ValEditXp")->Value()), 5500000.25);
        QCOMPARE(double(C<TValEdit>(*form, "ValEditYp")->Value()), 6500000.5);

        C<QLineEdit>(*form, "EditXw")->setText("52,25");
        C<QLineEdit>(*form, "EditYw")->setText("19.5");
        form->ButtonZoomToPoint2Click();
        QCOMPARE(cad.zooms, 1);
        QCOMPARE(cad.zoomPrompt, std::string());
        QCOMPARE(cad.zoomX, 52.25);
        QCOMPARE(cad.zoomY, 19.5);
        QCOMPARE(cad.zoomZ, 0.0);
    }

    // The link is detached before the form opens. Every pick, find and rectangle command must then
    // leave all cells, the cursor row, the selection and the calculator edit as they were, without
    // raising a message.
    void withoutACadLinkThePicksDoNothing()
    {
        SetCadLinkCalls(nullptr);
        auto form = Open();
        SetRows(*form, {{"1", "2", "3", "4"}, {"", "", "", ""}});
        TNvGrid* g = Grid(*form);
        g->Data().SelectCell(2, 2);
        const TNvGridModel before = g->Data();
        C<TValEdit>(*form, "ValEditXp")->SetValue(7);
        form->ButtonGetPointClick();
        form->ButtonFindPointByClickingClick();
        form->MenuItemTblSelectByRectOnDrawingClick();
        form->ButtonGetPoint2Click();
        for (int r = 0; r < g->RowCount(); ++r)
            for (int c = 0; c < g->ColCount(); ++c)
                QCOMPARE(g->Cells(c, r), before.Cell(c, r));
        QCOMPARE(g->Row(), 2);
        QCOMPARE(g->SelectedRowCount(), 0);
        QCOMPARE(double(C<TValEdit>(*form, "ValEditXp")->Value()), 7.0);
        // Taking lines without a CAD link: nothing comes back, the grid stays.
        form->MenuItemTblGetCPfromDesignClick();
        QCOMPARE(g->Cells(cpColXp, 1), std::string("1"));
        QVERIFY(!g->isHidden());
        QVERIFY(messages.empty());
    }
};

// Creates the application object and runs every private slot, each data row as its own case. The
// moc file is included because the Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(TstSetup)
#include "tst_setup.moc"
