// Control points from lines drawn in the simulated CAD program (cadhost
// --serve): the main window's command takes the line file of the CAD link
// and fills the control-point grid, one row per line.
#include "ScratchFolders.h"
#include "app/DorvikMain.h"
#include "app/TransformSetup.h"
#include "cadlink/CadLink.h"
#include "cadlink/link/CadCodes.h"
#include "cadlink/link/CadConnect.h"
#include "cadlink/link/CadLinkState.h"
#include "engine/Transform.h"
#include "foundation/AppIniFile.h"
#include "foundation/MyUtls.h"
#include "foundation/NvLang.h"
#include "foundation/gui/DialogSeam.h"
#include "foundation/gui/NvGrid.h"
#include "tests/support/ServedCadhost.h"

#include <QTemporaryDir>
#include <QtTest>

#include <array>
#include <filesystem>
#include <fstream>
#include <memory>

namespace fs = std::filesystem;

// Each row writes a drawing, serves it with cadhost under a platform profile, sets the CAD link
// state by hand and runs the form's command that reads control points from lines.
class TstCpLines : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> scratch;
    // Scratch folder path; drawings and cadhost's error log go here.
    std::string root;

    std::string Write(const std::string& name, const std::string& text)
    {
        const std::string path = root + "/" + name;
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before the path is used.
        std::ofstream(path) << text;
        return path;
    }

    static std::string Line(const std::string& layer, double x1, double y1, double x2, double y2)
    {
        // std::to_string writes six decimals, so 7100.5 becomes "7100.500000" in the JSON.
        return "{\"type\": \"LINE\", \"layer\": \"" + layer + "\", \"points\": [[" + std::to_string(x1) + ", " +
               std::to_string(y1) + ", 0], [" + std::to_string(x2) + ", " + std::to_string(y2) + ", 0]]}";
    }

private slots:
    void initTestCase()
    {
        scratch = std::make_unique<QTemporaryDir>();
        QVERIFY(scratch->isValid());
        root = scratch->path().toStdString();
        PointFoldersAt(scratch->path().toUtf8());
        const std::string binDir = root + "/bin/";
        fs::create_directories(binDir + "Transf");
        fs::copy_file(std::string(DORVIK_BIN_DIR) + "/Transf/proj.txt", binDir + "Transf/proj.txt");
        AppIniFileStartup();
        // After the start-up, which takes the running executable's folder.
        SetProgramPath(binDir + "Dorvik");
        NvLangStartup();
        TransformStartup();
        // The CAD link starts before the main window module that uses it.
        CadLinkStartup();
        DorvikMainStartup();
        // A wait box or message would block the run: every one is answered at once.
        SetModalResponder([](QDialog&) { return 0; });
        SetMessageResponder([](const TMessageRequest&) { return int(mrOk); });
    }

    // The responders are cleared before the modules they served shut down.
    void cleanupTestCase()
    {
        SetModalResponder({});
        SetMessageResponder({});
        DorvikMainShutdown();
        CadLinkShutdown();
        TransformShutdown();
        NvLangShutdown();
        AppIniFileShutdown();
    }

    void fillsTheGridFromTheLinesOfEveryRoad_data()
    {
        QTest::addColumn<QString>("profile");
        QTest::addColumn<int>("platform");
        QTest::addColumn<QString>("drawing");
        // The rows the lines give: Xp, Yp, Xw, Yw (the drawing's y is X).
        QTest::addColumn<QStringList>("rows");
        const std::string acad =
            "{\"format\": \"cadhost-drawing\", \"version\": 1, \"dxfVersion\": \"AC1015\", \"entities\": [" +
            Line("Old", 1, 2, 3, 4) + "," + Line("Cp", 7000, 5000, 7001, 5002) + "," +
            Line("Cp", 7100.5, 5100.25, 7101, 5101) + "]}";
        // Only the two "Cp" lines give rows; the "Old" line gives none. The line (7000,
        // 5000)-(7001, 5002) becomes Xp 5000.000, Yp 7000.000, Xw 5002.000, Yw 7001.000.
        QTest::newRow("AutoCAD") << "acad2018" << int(cpAutoCad) << QString::fromStdString(acad)
                                 << QStringList{"5000.000", "7000.000", "5002.000", "7001.000",
                                                "5100.250", "7100.500", "5101.000", "7101.000"};
        // The macro's records 1 and 2 of the lines on the level of the last.
        const std::string design =
            "{\"fileName\": \"/p/plan.dgn\", \"elements\": ["
            "{\"type\": 4, \"id\": 1, \"level\": 5, \"vertices\": [[1, 2, 0], [3, 4, 0], [5, 6, 0], [7, 8, 0], [9, 10, 0]]},"
            "{\"type\": 3, \"id\": 2, \"level\": 9, \"vertices\": [[600.5, 300.25, 0], [601, 302, 0]]},"
            "{\"type\": 4, \"id\": 3, \"level\": 9, \"vertices\": [[700, 400, 0], [702, 401, 0], [800, 800, 0]]}]}";
        // The level-5 element gives nothing; each level-9 element gives its first two vertices, so
        // (800, 800) is not used.
        QTest::newRow("MicroStation SE") << "mstn-se" << int(cpMicroStation7) << QString::fromStdString(design)
                                         << QStringList{"300.250", "600.500", "302.000", "601.000",
                                                        "400.000", "700.000", "401.000", "702.000"};
        const std::string turbo = "{\"format\": \"cadhost-drawing\", \"version\": 1, \"dxfVersion\": \"AC1015\", \"entities\": [" +
                                  Line("A", 1, 2, 3, 4) + "," + Line("B", 10, 20, 11, 21) + "]}";
        // Only line "B" gives a row: (10, 20)-(11, 21) becomes 20, 10, 21, 11.
        QTest::newRow("TurboCAD") << "turbocad" << int(cpTurboCad) << QString::fromStdString(turbo)
                                  << QStringList{"20.000", "10.000", "21.000", "11.000"};
    }

    void fillsTheGridFromTheLinesOfEveryRoad()
    {
        QFETCH(QString, profile);
        QFETCH(int, platform);
        QFETCH(QString, drawing);
        QFETCH(QStringList, rows);
        const std::string file = Write("drawing.json", drawing.toStdString());
        TServedCadhost cad;
        QVERIFY(cad.Start({"--profile", profile.toStdString(), "--drawing", file}, root + "/cadhost.err"));
        // No call table is installed, so the link talks to the served cadhost.
        SetCadLinkCalls(nullptr);
        vmState.AttachedProcess = 0;  // as a first connection leaves it
        vmState.Platform = platform;
        vmState.CadName = vmPlatformName(platform);
        // Only MicroStation 7 runs without OLE.
        vmState.UseOle = platform != cpMicroStation7;

        TDorvikFrm form;
        auto* grid = form.findChild<TNvGrid*>("CalGrd");
        QVERIFY(grid);
        // The user's rows give way to the lines.
        grid->SetRowCount(3);
        for (int r = 1; r <= 2; ++r)
            for (int c : {cpColXp, cpColYp, cpColXw, cpColYw})
                grid->SetCells(c, r, "9");
        form.MenuItemTblGetCPfromDesignClick();
        // The link is closed before the checks, so cadhost can end and Stop can return 0.
        vmCloseLink();

        QVERIFY(!grid->isHidden());
        // Four values per expected row: Xp, Yp, Xw, Yw.
        const int lines = int(rows.size()) / 4;
        for (int i = 0; i < lines; ++i) {
            const int r = i + 1;
            const std::array<int, 4> cols{cpColXp, cpColYp, cpColXw, cpColYw};
            for (int k = 0; k < 4; ++k)
                QCOMPARE(QString::fromStdString(grid->Cells(cols[size_t(k)], r)), rows[i * 4 + k]);
        }
        // The row after the last line must be empty in every checked column.
        for (int c : {cpColXp, cpColYp, cpColXw, cpColYw})
            QCOMPARE(QString::fromStdString(grid->Cells(c, lines + 1)), QString());
        // The line file is gone.
        for (const auto& f : fs::directory_iterator(GetTempDir()))
            QVERIFY2(f.path().extension() != ".tmp", f.path().c_str());
        QCOMPARE(cad.Stop(), 0);
        // Resets the platform so the next row starts as if no CAD program were connected.
        vmState.Platform = cpNone;
    }
};

QTEST_MAIN(TstCpLines)
#include "tst_cplines.moc"
