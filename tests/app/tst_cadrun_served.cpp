// The drawing transformation of the CAD tab end to end: Dorvik's window and
// CAD link here, the simulated CAD program (cadhost --serve) as a process
// of its own. A drawing of every entity kind is transformed in place by the
// window's own routes and compared with the point routine's results; the
// world files of a design's rasters are rewritten from their placement.
#include "ScratchFolders.h"
#include "app/DorvikMain.h"
#include "app/DorvikSession.h"
#include "cadlink/link/CadConnect.h"
#include "cadlink/CadLink.h"
#include "cadlink/link/CadLinkState.h"
#include "engine/Transform.h"
#include "foundation/AppIniFile.h"
#include "foundation/MyUtls.h"
#include "foundation/Funkcje.h"
#include "foundation/NvLang.h"
#include "foundation/SafeFile.h"
#include "foundation/WaitForFile.h"
#include "foundation/gui/DialogSeam.h"
#include "platform/Session.h"
#include "platform/Shell.h"
#include "tests/support/JournalCount.h"
#include "tests/support/FaultProfile.h"
#include "tests/support/PeerProgress.h"
#include "tests/support/ServedCadhost.h"
#include "app/FileTransform.h"
#include "tools/cadhost/drawing/DrawingCompare.h"
#include "tools/cadhost/drawing/DrawingIo.h"
#include "tools/cadhost/session/Profile.h"
#include "tools/cadhost/mstn/MstnDesign.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QRadioButton>
#include <QTreeWidget>
#include <QAction>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <thread>

namespace fs = std::filesystem;

// moc cannot read raw string literals: the drawings are kept from it.
#ifndef Q_MOC_RUN
namespace {

// The walker's fit residual below which it takes an entity whole, across both axes.
constexpr double kRigidBound = 0.003 * 1.5;
// Every point of a transformed drawing lies this close to the DXF transformer's.
constexpr double kPointBound = 0.002;

// Every kind of entity the walkers and the VBA macro transform, near
// Warsaw in the 1992 system (x easting, y northing).
const char* const kEntities =
    R"({"type": "LINE", "handle": "100", "points": [[637000, 487000, 0], [637150, 487260, 0]]},)"
    R"({"type": "LWPOLYLINE", "handle": "101", "points": [[637000, 487000, 0], [637020, 487000, 0], [637020, 487030, 0]], "flags": 1},)"
    R"({"type": "POLYLINE", "handle": "102", "flags": 8, "points": [[637000, 487000, 0], [637030, 487010, 5], [637060, 487000, 10]]},)"
    R"({"type": "CIRCLE", "handle": "103", "points": [[637500, 487600, 0]], "radius": 7},)"
    R"({"type": "ARC", "handle": "104", "points": [[636700, 487080, 0]], "radius": 3, "startAngle": 0.2, "endAngle": 1.4},)"
    R"({"type": "POINT", "handle": "105", "points": [[637123.25, 486922.5, 0]]},)"
    R"({"type": "INSERT", "handle": "106", "name": "TREE", "points": [[637300, 487400, 0]], "rotation": 0.1},)"
    R"({"type": "TEXT", "handle": "107", "text": "AB", "height": 2, "points": [[637200, 487100, 0], [0, 0, 0]], "rotation": 0.2},)"
    R"({"type": "MTEXT", "handle": "108", "text": "CD", "height": 2, "points": [[636940, 486940, 0]]})";
const char* const kBlocks =
    R"({"name": "TREE", "handle": "20", "base": [0, 0, 0], "entities": [{"type": "LINE", "points": [[0, 0, 0], [1, 0, 0]]}]})";

std::string Drawing(const std::string& entities, const std::string& blocks = "")
{
    return R"({"format": "cadhost-drawing", "version": 1, "dxfVersion": "AC1015", "entities": [)" + entities +
           R"(], "blocks": [)" + blocks + "]}";
}

// An AutoCAD whose command texts run at its next idle point, after the
// sender's call has returned: the in-host library walks while Dorvik waits.
const char* const kIdleCommandProfile =
    "[Product]\nFamily=AutoCAD\nName=AutoCAD\nVersion=22.0s (LMS Tech)\nCaption=AutoCAD 2018 - [%s]\n"
    "WindowClass=AfxMDIFrame140u\nProgIDs=AutoCAD.Application,AutoCAD.Application.22\n"
    "[Behaviour]\nSendCommand=idle\n";

// Every kind of entity and as many lines more as asked (handles from 200),
// so that the library's walk takes a while and looks at the cancel marker
// on its way.
std::string LongDrawing(int lines)
{
    std::string entities = kEntities;
    for (int i = 0; i < lines; ++i) {
        const std::string x = std::to_string(637000 + i), handle = std::to_string(200 + i);
        entities += R"(,{"type": "LINE", "handle": ")" + handle + R"(", "points": [[)" + x + ", 487000, 0], [" + x +
                    ", 487010, 0]]}";
    }
    return Drawing(entities, kBlocks);
}

// An AutoCAD reached without OLE Automation: DDE commands, AutoLISP loaded
// from the temporary folder.
const char* const kDdeProfile =
    "[Product]\nFamily=AutoCAD\nName=AutoCAD\nVersion=22.0s (LMS Tech)\nCaption=AutoCAD 2018 - [%s]\n"
    "WindowClass=AfxMDIFrame140u\nProgIDs=AutoCAD.Application,AutoCAD.Application.22\n"
    "DdeServices=AutoCAD.DDE\n[Behaviour]\nSecureLoad=0\n";

// A small plan of a list: a line and an arc, handles from 100.
std::string ListDrawing(int x)
{
    const std::string e = std::to_string(x);
    return Drawing(R"({"type": "LINE", "handle": "100", "points": [[)" + e + R"(, 487000, 0], [)" + e +
                   R"(, 487260, 0]]},)"
                   R"({"type": "ARC", "handle": "101", "points": [[)" + e +
                   R"(, 487080, 0]], "radius": 3, "startAngle": 0.2, "endAngle": 1.4})");
}

// An IMAGE of 400 x 200 pixels, one unit each, at (x, y).
std::string ImageEntity(const std::string& handle, const std::string& file, int x, int y)
{
    return R"({"type": "IMAGE", "handle": ")" + handle + R"(", "name": ")" + file + R"(", "points": [[)" +
           std::to_string(x) + ", " + std::to_string(y) +
           R"(, 0]], "uVector": [1, 0, 0], "vVector": [0, 1, 0], "imageWidth": 400, "imageHeight": 200})";
}

std::vector<double> WorldFileValues(const std::string& path)
{
    std::ifstream in(path);
    std::vector<double> values;
    for (std::string line; std::getline(in, line);)
        values.push_back(StrToFloatPoint(line));
    return values;
}

const char* const kFarLine = R"({"type": "LINE", "handle": "100", "points": [[637000, 487000, 0], [1e300, 1e300, 0]]})";

// Raster references of a MicroStation design, each (file, origin x, y, extent x, y).
std::string RasterDesign(const std::string& a, const std::string& b)
{
    auto raster = [](int id, const std::string& file, const char* origin, const char* extent) {
        return R"({"type": 90, "id": )" + std::to_string(id) + R"(, "origin": )" + origin + R"(, "raster": {"file": ")" +
               file + R"(", "extent": )" + extent + R"(, "rotation": 0, "affinity": 0, "width": 400, "height": 200}})";
    };
    return R"({"fileName": "C:/p/rasters.dgn", "modelName": "Default", "elements": [)" +
           raster(1001, a, "[1000, 2000, 0]", "[400, 200]") + "," + raster(1002, b, "[5000, 6000, 0]", "[40, 20]") +
           "]}";
}

// A design of MicroStation 10: line, line string, shape, ellipse, arc,
// text and a cell with a line, at the same place.
const char* const kDesign = R"({"fileName": "/p/plan.dgn", "elements": [)"
    R"({"type": 3, "id": 1001, "vertices": [[637000, 487000, 3], [637020, 487005, 3]]},)"
    R"({"type": 4, "id": 1002, "vertices": [[637000, 487000, 0], [637020, 487005, 0], [637040, 486993, 0]]},)"
    R"({"type": 6, "id": 1003, "vertices": [[637000, 487000, 0], [637020, 487000, 0], [637020, 487020, 0], [637000, 487000, 0]]},)"
    R"({"type": 15, "id": 1004, "origin": [637500, 487600, 0], "primaryAxis": 7, "secondaryAxis": 7},)"
    R"({"type": 16, "id": 1005, "origin": [636700, 487080, 0], "primaryAxis": 3, "secondaryAxis": 3, "sweepAngle": 1},)"
    R"({"type": 17, "id": 1006, "text": "AB", "charWidth": 1, "charHeight": 2, "origin": [637200, 487100, 0]},)"
    R"({"type": 2, "id": 1010, "cellName": "TREE", "origin": [637300, 487400, 1], )"
    R"("components": [{"type": 3, "id": 1011, "vertices": [[637300, 487400, 1], [637310, 487404, 1]]}]})"
    "]}";

} // namespace
#else
std::string Drawing(const std::string&, const std::string& = "");
std::string ListDrawing(int);
std::string ImageEntity(const std::string&, const std::string&, int, int);
std::vector<double> WorldFileValues(const std::string&);
std::string LongDrawing(int);
std::string RasterDesign(const std::string&, const std::string&);
#endif

// Unrotated texts and symbols kept so, as the DXF transformer keeps them,
// for one test; the fixture's turning options back after it.
struct TKeepUnrotated {
    explicit TKeepUnrotated(TDorvikFrm& f) : form(f) { Set(true); }
    ~TKeepUnrotated() { Set(false); }
    void Set(bool on)
    {
        for (const char* name : {"CheckBoxNoRotateUnrotatedText", "CheckBoxNoRotateUnrotatedSymbol"})
            form.findChild<QCheckBox*>(name)->setChecked(on);
    }
    TDorvikFrm& form;
};

namespace {

// The AutoCAD family's routes: the walker, the VBA macro, the in-host
// library (with pointObjects also IntelliCAD's: point objects, model space
// counted from 1).
void AutoCadFamilyRoutes(bool pointObjects = true)
{
    QTest::addColumn<QString>("profile");
    QTest::addColumn<int>("platform");
    QTest::addColumn<bool>("vba");
    QTest::addColumn<bool>("library");
    QTest::newRow("AutoCAD walker") << "acad2018" << int(cpAutoCad) << false << false;
    QTest::newRow("BricsCAD VBA macro") << "bricscad-v20" << int(cpAutoCad) << true << false;
    QTest::newRow("AutoCAD in-host library") << "acad2018" << int(cpAutoCad) << false << true;
    if (pointObjects)
        QTest::newRow("IntelliCAD in-host library") << "progecad2018" << int(cpIntelliCad) << false << true;
}

} // namespace

class TstCadRunServed : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> scratch;
    std::unique_ptr<TDorvikFrm> form;
    std::unique_ptr<TDorvikSession> session;
    QStringList messages;

    std::string Path(const std::string& name) const { return scratch->path().toStdString() + "/" + name; }

    // The drawing's point (x east, y north) by the point routine.
    TPoint3 Transformed(const TPoint3& p)
    {
        double X = 0, Y = 0;
        if (!form->TransformPoint(p.y, p.x, X, Y))
            return {0, 0, 0};
        return {Y, X, p.z};
    }

    // AutoCAD on the drawing, its command texts run at once or at its idle
    // point, saving where asked and journalling afresh.
    // Faults: more profile lines after the idle profile's.
    bool ServeAcad(TServedCadhost& cad, bool idleCommands, const std::string& drawing, const std::string& saved,
                   const std::string& journal, const std::string& faults = "")
    {
        const std::string profile = Path("acad-idle.ini");
        std::ofstream(profile) << kIdleCommandProfile << faults;
        fs::remove(saved);
        fs::remove(journal);
        return cad.Start({"--profile", idleCommands ? profile : "acad2018", "--drawing", drawing, "--save", saved,
                          "--journal", journal});
    }

    // The lines (handles from 200) of a long drawing after a run that
    // stopped: transformed, left as they were, or neither (the first such).
    struct TStopped {
        int transformed = 0, untouched = 0;
        std::string wrong;
    };
    TStopped StoppedOnItsWay(const std::string& drawing, const std::string& saved, int lines)
    {
        TDrawing before = LoadDrawing(drawing), after = LoadDrawing(saved);
        TStopped r;
        for (int i = 0; i < lines && r.wrong.empty(); ++i) {
            const std::string handle = std::to_string(200 + i);
            const TEntity *b = before.FindEntity(handle), *a = after.FindEntity(handle);
            if (!a || !b || a->points.size() != 2) {
                r.wrong = handle;
                break;
            }
            const TPoint3 want = Transformed(b->points[0]);
            if (a->points[0].x == b->points[0].x && a->points[0].y == b->points[0].y)
                ++r.untouched;
            else if (std::fabs(a->points[0].x - want.x) <= kRigidBound &&
                     std::fabs(a->points[0].y - want.y) <= kRigidBound)
                ++r.transformed;
            else
                r.wrong = handle;
        }
        return r;
    }

    // The entities of the saved drawing whose points differ from the source's.
    int ChangedEntities(const std::string& drawing, const std::string& saved)
    {
        TDrawing before = LoadDrawing(drawing), after = LoadDrawing(saved);
        int changed = 0;
        for (const TEntity& b : before.entities) {
            const TEntity* a = after.FindEntity(b.handle);
            bool same = a && a->points.size() == b.points.size();
            for (size_t i = 0; same && i < b.points.size(); ++i)
                same = a->points[i].x == b.points[i].x && a->points[i].y == b.points[i].y &&
                       a->points[i].z == b.points[i].z;
            changed += !same;
        }
        return changed;
    }

    // The link as the first connection leaves it for a program of the family.
    static void Attach(int platform, bool vba)
    {
        vmCloseLink();
        vmState.AttachedProcess = 0;
        vmState.Platform = platform;
        vmState.VersionCode = cvNone;
        vmState.CadName = vmPlatformName(platform);
        vmState.CadVersion = 0;
        vmState.UseOle = true;
        vmState.UseVba = vba;
        vmState.PreferVba = vba;
        vmState.ServerTested = -1;
    }

    // The in-host library in the program folder, or none there.
    void PlaceLibrary(bool present)
    {
        const std::string placed = Path("bin/DorvikLib64.so");
        fs::remove(placed);
        if (present)
            fs::copy_file(std::string(DORVIK_BIN_DIR) + "/DorvikLib64.so", placed);
    }

    // The drawing served by cadhost and transformed by the route the row
    // asks for, then saved: by TransformActiveDesign, or by "Start !" on a
    // single drawing (its final message in messages).
    void RunOnDrawing(const std::string& source, const std::string& saved, const std::string& profile, int platform,
                      bool vba, bool library, bool expectDone)
    {
        PlaceLibrary(library);
        fs::remove(saved);
        TServedCadhost cad;
        QVERIFY(cad.Start({"--profile", profile, "--drawing", source, "--save", saved}));
        Attach(platform, vba);
        if (vba) {
            vmState.VbaProject = Path("Velmor.dvb");
            std::ofstream(vmState.VbaProject) << "project";
        }
        if (expectDone) {
            QVERIFY(form->TransformActiveDesign());
        } else {
            form->findChild<QRadioButton*>("RadioButtonSingleDGN")->setChecked(true);
            form->BtnTransformCadNowClick();
        }
        vmCloseLink();
        QCOMPARE(cad.Stop(), 0);
    }

private slots:
    void initTestCase()
    {
        scratch = std::make_unique<QTemporaryDir>();
        QVERIFY(scratch->isValid());
        PointFoldersAt(scratch->path().toUtf8());
        const std::string binDir = Path("bin/");
        fs::create_directories(binDir + "Transf");
        fs::copy_file(std::string(DORVIK_BIN_DIR) + "/Transf/proj.txt", binDir + "Transf/proj.txt");
        // Dorvik and cadhost's server look for the in-host library here.
        qputenv("DORVIK_PROGRAM_PATH", QByteArray::fromStdString(binDir + "Dorvik"));
        AppIniFileStartup();
        NvLangStartup();
        TransformStartup();
        DorvikMainStartup();
        CadLinkStartup();
        form = std::make_unique<TDorvikFrm>();
        session = std::make_unique<TDorvikSession>(form.get());
        form->findChild<QRadioButton*>("RadioButtonTtProj")->setChecked(true);
        auto* c1 = form->findChild<QComboBox*>("ComboBoxProj1");
        auto* c2 = form->findChild<QComboBox*>("ComboBoxProj2");
        c1->setCurrentIndex(c1->findText("1992"));
        c2->setCurrentIndex(c2->findText("2000/7"));
        form->ComboBoxProj1Change();
        form->ControlsUpdate();
        QVERIFY(form->CheckTransformSetup());
        // Symbols and texts turn and scale with the drawing.
        for (const char* name : {"CheckBoxNoRotateUnrotatedText", "CheckBoxNoRotateUnrotatedSymbol", "CheckBoxNoScaleSymbol"})
            form->findChild<QCheckBox*>(name)->setChecked(false);
        SetMessageResponder([this](const TMessageRequest& r) {
            messages << r.text;
            return int(mrYes);
        });
        SetModalResponder([](QDialog&) { return int(mrCancel); });
    }

    void cleanupTestCase()
    {
        vmCloseLink();
        SetModalResponder(nullptr);
        SetMessageResponder(nullptr);
        session.reset();
        form.reset();
        CadLinkShutdown();
        SessionShutdown();
        DorvikMainShutdown();
        TransformShutdown();
        NvLangShutdown();
        AppIniFileShutdown();
    }

    void everyEntityKindTransformedInPlace_data() { AutoCadFamilyRoutes(); }

    void everyEntityKindTransformedInPlace()
    {
        QFETCH(QString, profile);
        QFETCH(int, platform);
        QFETCH(bool, vba);
        QFETCH(bool, library);
        PlaceLibrary(library);
        const std::string drawing = Path("plan.json"), saved = Path("saved.json"), journal = Path(profile.toStdString() + ".jsonl");
        std::ofstream(drawing) << Drawing(kEntities, kBlocks);
        fs::remove(saved);
        TServedCadhost cad;
        QVERIFY(cad.Start({"--profile", profile.toStdString(), "--drawing", drawing, "--save", saved, "--journal",
                           journal}));
        Attach(platform, vba);
        if (vba) {
            vmState.VbaProject = Path("Velmor.dvb");
            std::ofstream(vmState.VbaProject) << "project";
        }
        QVERIFY(form->TransformActiveDesign());
        QVERIFY2(form->LastCadRunError.empty(), form->LastCadRunError.c_str());
        if (vba)
            QCOMPARE(vmState.CadName, std::string("Bricscad"));
        vmCloseLink();
        QCOMPARE(cad.Stop(), 0);
        if (vba) {
            std::ifstream in(journal);
            const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            QVERIFY2(text.find("Transform.done") != std::string::npos, ("the VBA macro ran; journal:\n" + text).c_str());
        }
        TDrawing before = LoadDrawing(drawing), after = LoadDrawing(saved);
        for (const TEntity& b : before.entities) {
            const TEntity* a = after.FindEntity(b.handle);
            QVERIFY(a);
            const QByteArray what = QByteArray::fromStdString(b.type + " " + b.handle);
            QVERIFY2(a->points.size() == b.points.size(), what);
            const bool text = b.type == "TEXT" || b.type == "MTEXT";
            for (size_t i = 0; i < b.points.size(); ++i) {
                if (text && b.points[i].x == 0 && b.points[i].y == 0)
                    continue;  // a text's unset alignment point
                const TPoint3 want = Transformed(b.points[i]);
                // A text is placed by its anchor; the walker moves, turns
                // and scales another entity whole when the fit of its box
                // is within the rigid-body bound.
                const double bound = text ? kPointBound : vba ? 1e-6 : kRigidBound;
                QVERIFY2(std::fabs(a->points[i].x - want.x) <= bound, what + " x");
                QVERIFY2(std::fabs(a->points[i].y - want.y) <= bound, what + " y");
                QVERIFY2(std::fabs(a->points[i].z - want.z) <= 1e-9, what + " z");
            }
            if (b.radius > 0) {
                // The scale of a conformal projection near the point.
                const TPoint3 c = Transformed(b.points[0]), n = Transformed({b.points[0].x, b.points[0].y + 10, 0});
                const double k = std::hypot(n.x - c.x, n.y - c.y) / 10;
                QVERIFY2(std::fabs(a->radius - b.radius * k) <= 1e-5 * b.radius, what + " radius");
            }
            if (text)
                QVERIFY2(std::fabs(a->height - b.height) <= 1e-9, what + " height");
        }
    }

    // Real DXF drawings of another producer (tests/app/data/cad_kind_fixtures.py):
    // every kind the simulated CAD program keeps, mirrored entities among
    // them, lands where the DXF transformer puts it on the same file, and
    // paper space stays where it is.
    void realDrawingsAgreeWithTheDxfTransformer_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("profile");
        QTest::addColumn<int>("platform");
        QTest::addColumn<bool>("vba");
        QTest::addColumn<bool>("library");
        // Every route on both files; the in-host library once on each family.
        // The layout files hold paper space, which no route moves.
        for (const char* file : {"survey-r12.dxf", "plan-r2000.dxf", "layout-r12.dxf", "layout-r2018.dxf"}) {
            const QByteArray f(file);
            const bool r12 = f.contains("r12");
            QTest::newRow(f + " AutoCAD walker") << file << "acad2018" << int(cpAutoCad) << false << false;
            QTest::newRow(f + " BricsCAD VBA macro") << file << "bricscad-v20" << int(cpAutoCad) << true << false;
            if (r12)
                QTest::newRow(f + " AutoCAD in-host library") << file << "acad2018" << int(cpAutoCad) << false << true;
            else
                QTest::newRow(f + " IntelliCAD in-host library") << file << "progecad2018" << int(cpIntelliCad) << false << true;
        }
    }

    void realDrawingsAgreeWithTheDxfTransformer()
    {
        QFETCH(QString, file);
        QFETCH(QString, profile);
        QFETCH(int, platform);
        QFETCH(bool, vba);
        QFETCH(bool, library);
        const std::string source = Path("kinds-" + file.toStdString()), byFile = Path("kinds-byfile.dxf"),
                          saved = Path("kinds-saved.dxf");
        fs::copy_file(std::string(DORVIK_TEST_DATA) + "/cad-kinds/" + file.toStdString(), source,
                      fs::copy_options::overwrite_existing);
        double testX = 0, testY = 0;
        QCOMPARE(TransformDXF(source, byFile, false, testX, testY, form->FileTransformContext()).UnchangedEntities, 0);
        RunOnDrawing(source, saved, profile.toStdString(), platform, vba, library, true);
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(form->LastCadRunError.empty(), form->LastCadRunError.c_str());
        const TDrawing expected = LoadDrawing(byFile), got = LoadDrawing(saved), before = LoadDrawing(source);
        QVERIFY(!CompareDrawingPoints(expected, before, kPointBound).empty());
        const std::vector<std::string> differences = CompareDrawingPoints(expected, got, kPointBound);
        std::string text;
        for (const std::string& d : differences)
            text += d + "\n";
        QVERIFY2(differences.empty(), text.c_str());
    }

    // Entities the program cannot change (a hatch, a region, a solid, a
    // circle in a tilted plane) are named with their number; the drawing
    // counts as failed, never "Transformacja zakończona", and the rest of
    // it is still right.
    void entitiesLeftAreNamedAndFailTheDrawing_data() { AutoCadFamilyRoutes(false); }

    void entitiesLeftAreNamedAndFailTheDrawing()
    {
        QFETCH(QString, profile);
        QFETCH(int, platform);
        QFETCH(bool, vba);
        QFETCH(bool, library);
        const std::string source = Path("left-r2000.dxf"), byFile = Path("left-byfile.dxf"), saved = Path("left-saved.dxf");
        fs::copy_file(std::string(DORVIK_TEST_DATA) + "/cad-kinds/left-r2000.dxf", source,
                      fs::copy_options::overwrite_existing);
        double testX = 0, testY = 0;
        QCOMPARE(TransformDXF(source, byFile, false, testX, testY, form->FileTransformContext()).UnchangedEntities, 4);
        messages.clear();
        RunOnDrawing(source, saved, profile.toStdString(), platform, vba, library, false);
        if (QTest::currentTestFailed())
            return;
        const QString left = "Obiekty pozostawione bez zmian: 4 (AcDb3dSolid: 1, AcDbCircle: 1, AcDbHatch: 1, AcDbRegion: 1)";
        QVERIFY(!messages.isEmpty());
        QVERIFY2(messages.last().startsWith("Transformacja rysunku nie powiodła się") && messages.last().contains(left),
                 qPrintable(messages.last()));
        const std::vector<std::string> differences =
            CompareDrawingPoints(LoadDrawing(byFile), LoadDrawing(saved), kPointBound);
        QVERIFY2(differences.empty(), differences.empty() ? "" : differences[0].c_str());
    }

    // Arcs and circles by one rule on every route: a 3 km arc and circle,
    // which no circle places within 2 mm of the engine's centre and points
    // on the curve, are left as they were and named, and the drawing fails;
    // a small arc and circle beside them land on the engine's points, as
    // the DXF transformer places them.
    void largeArcsAndCirclesLeftOnEveryRoute_data()
    {
        AutoCadFamilyRoutes();
        QTest::newRow("MicroStation 10 walker") << "mstn-connect" << int(cpMicroStation8) << false << false;
        QTest::newRow("MicroStation 10 in-host library") << "mstn-connect" << int(cpMicroStation8) << false << true;
        QTest::newRow("MicroStation V8 macro") << "mstn-v8" << int(cpMicroStation8) << false << false;
        QTest::newRow("MicroStation J macro") << "mstn-j" << int(cpMicroStation7) << false << false;
    }

    void largeArcsAndCirclesLeftOnEveryRoute()
    {
        QFETCH(QString, profile);
        QFETCH(int, platform);
        QFETCH(bool, vba);
        QFETCH(bool, library);
        const bool mstn = platform == cpMicroStation7 || platform == cpMicroStation8;
        // Each curve's defining points: centre, then an arc's ends or a circle's quarter points.
        auto defining = [](const TPoint3& c, double r, double start, double end, bool arc) {
            std::vector<TPoint3> out{c};
            for (double a : arc ? std::vector<double>{start, end} : std::vector<double>{0, M_PI / 2, M_PI, 3 * M_PI / 2})
                out.push_back({c.x + r * std::cos(a), c.y + r * std::sin(a), c.z});
            return out;
        };
        // The large ones as they were, the others the engine's: the centre and
        // an arc's ends at their points, a circle's quarter points on it.
        auto check = [&](const std::string& what, const std::vector<TPoint3>& was, const std::vector<TPoint3>& now,
                         bool large, bool circle) {
            QVERIFY2(now.size() == was.size(), what.c_str());
            const double radius = std::hypot(now[1].x - now[0].x, now[1].y - now[0].y);
            for (size_t k = 0; k < was.size(); ++k) {
                const TPoint3 want = large ? was[k] : Transformed(was[k]);
                const double off = circle && k > 0 && !large
                                       ? std::fabs(std::hypot(want.x - now[0].x, want.y - now[0].y) - radius)
                                       : std::hypot(now[k].x - want.x, now[k].y - want.y);
                QVERIFY2(off <= (large ? 1e-6 : kPointBound),
                         (what + " point " + std::to_string(k) + " off by " + std::to_string(off)).c_str());
            }
        };
        messages.clear();
        if (!mstn) {
            const std::string source = Path("arcs-r12.dxf"), byFile = Path("arcs-byfile.dxf"), saved = Path("arcs-saved.dxf");
            fs::copy_file(std::string(DORVIK_TEST_DATA) + "/cad-kinds/arcs-r12.dxf", source,
                          fs::copy_options::overwrite_existing);
            double testX = 0, testY = 0;
            QCOMPARE(TransformDXF(source, byFile, false, testX, testY, form->FileTransformContext()).UnchangedEntities, 2);
            RunOnDrawing(source, saved, profile.toStdString(), platform, vba, library, false);
            if (QTest::currentTestFailed())
                return;
            const QString left = "Obiekty pozostawione bez zmian: 2 (AcDbArc: 1, AcDbCircle: 1)";
            QVERIFY(!messages.isEmpty());
            QVERIFY2(messages.last().startsWith("Transformacja rysunku nie powiodła się") && messages.last().contains(left),
                     qPrintable(messages.last()));
            const TDrawing before = LoadDrawing(source);
            const std::vector<std::string> differences = CompareDrawingPoints(LoadDrawing(byFile), LoadDrawing(saved), kPointBound);
            QVERIFY2(differences.empty(), differences.empty() ? "" : differences[0].c_str());
            // The DXF transformer's result and the CAD's, each against the engine.
            for (const std::string& file : {byFile, saved}) {
                TDrawing after = LoadDrawing(file);
                for (const TEntity& b : before.entities) {
                    const TEntity* a = after.FindEntity(b.handle);
                    QVERIFY(a);
                    if (b.type != "ARC" && b.type != "CIRCLE")
                        continue;
                    const bool arc = b.type == "ARC";
                    check(file + " " + b.type + " " + b.handle, defining(b.points[0], b.radius, b.startAngle, b.endAngle, arc),
                          defining(a->points[0], a->radius, a->startAngle, a->endAngle, arc), b.radius > 1000, !arc);
                }
            }
            return;
        }
        const std::string design = Path("arcs-design.json"), saved = Path("arcs-design-saved.json");
        std::ofstream(design)
            << R"({"fileName": "/p/arcs.dgn", "elements": [)"
            << R"({"type": 3, "id": 30, "vertices": [[637000, 487000, 0], [637150, 487260, 0]]},)"
            << R"({"type": 16, "id": 31, "origin": [637000, 487000, 0], "primaryAxis": 3000, "secondaryAxis": 3000, )"
            << R"("startAngle": 0.3490658503988659, "sweepAngle": 2.0943951023931957},)"
            << R"({"type": 15, "id": 32, "origin": [640000, 490000, 0], "primaryAxis": 3000, "secondaryAxis": 3000},)"
            << R"({"type": 16, "id": 33, "origin": [637040, 487060, 0], "primaryAxis": 25, "secondaryAxis": 25, )"
            << R"("startAngle": 0.17453292519943295, "sweepAngle": 3.3161255787892263},)"
            << R"({"type": 15, "id": 34, "origin": [637300, 487100, 0], "primaryAxis": 12, "secondaryAxis": 12}]})";
        PlaceLibrary(library);
        fs::remove(saved);
        TServedCadhost cad;
        QVERIFY(cad.Start({"--profile", profile.toStdString(), "--drawing", design, "--save", saved}));
        Attach(platform, false);
        const bool done = form->TransformActiveDesign();
        vmCloseLink();
        QCOMPARE(cad.Stop(), 0);
        const std::string left = profile == "mstn-connect"
                                     ? "Obiekty pozostawione bez zmian: 2 (ArcElement: 1, EllipseElement: 1)"
                                     : "Obiekty pozostawione bez zmian: 2 (msdElementTypeArc: 1, msdElementTypeEllipse: 1)";
        QVERIFY(!done);
        QVERIFY2(form->LastCadRunError.find(left) != std::string::npos, form->LastCadRunError.c_str());
        mstn::TMstnDesign before = mstn::TMstnDesign::Load(design), after = mstn::TMstnDesign::Load(saved);
        // A curve's point at angle t of its own axes.
        auto at = [](const mstn::TMstnElement& e, double t) {
            const double a = e.primaryAxis * std::cos(t), b = e.secondaryAxis * std::sin(t);
            return TPoint3{e.origin.x + a * e.matrix[0] + b * e.matrix[3], e.origin.y + a * e.matrix[1] + b * e.matrix[4], 0};
        };
        auto points = [&](const mstn::TMstnElement& e) {
            std::vector<TPoint3> out;
            for (const auto& v : e.vertices)
                out.push_back({v.x, v.y, 0});
            if (e.vertices.empty()) {
                out.push_back({e.origin.x, e.origin.y, 0});
                for (double t : e.type == 16 ? std::vector<double>{e.startAngle, e.startAngle + e.sweepAngle}
                                             : std::vector<double>{0, M_PI / 2, M_PI, 3 * M_PI / 2})
                    out.push_back(at(e, t));
            }
            return out;
        };
        for (const mstn::TMstnElement& b : before.elements) {
            const mstn::TMstnElement* a = after.ById(b.id);
            QVERIFY(a);
            check("element " + std::to_string(b.id), points(b), points(*a), b.primaryAxis > 1000, b.type == 15);
        }
    }

    // One rule on every route: a block's attributes by their own points
    // (not by their offset from its anchor), an aligned or fitted text by
    // both of its points; unrotated blocks and texts kept so. The drawing
    // ends where the DXF transformer puts the same file, which is the
    // engine's, and the cad-demo comparison accepts it.
    void attributedBlocksAgreeOnEveryRoute_data() { AutoCadFamilyRoutes(); }

    void attributedBlocksAgreeOnEveryRoute()
    {
        QFETCH(QString, profile);
        QFETCH(int, platform);
        QFETCH(bool, vba);
        QFETCH(bool, library);
        const std::string source = Path("attributes.dxf"), byFile = Path("attributes-byfile.dxf"),
                          saved = Path("attributes-saved.dxf");
        fs::copy_file(std::string(DORVIK_TEST_DATA) + "/cad-kinds/attributes-r2000.dxf", source,
                      fs::copy_options::overwrite_existing);
        TKeepUnrotated keep(*form);
        double testX = 0, testY = 0;
        QCOMPARE(TransformDXF(source, byFile, false, testX, testY, form->FileTransformContext()).UnchangedEntities, 0);
        TDrawing before = LoadDrawing(source), expected = LoadDrawing(byFile);
        // The DXF transformer moves every point of a text by itself.
        int attributes = 0;
        for (const TEntity& b : before.entities) {
            const TEntity* e = expected.FindEntity(b.handle);
            QVERIFY(e && e->attribs.size() == b.attribs.size());
            for (size_t a = 0; a < b.attribs.size(); ++a, ++attributes)
                for (size_t i = 0; i < b.attribs[a].points.size(); ++i) {
                    const TPoint3 want = Transformed(b.attribs[a].points[i]);
                    if (b.attribs[a].points[i].x != 0)
                        QVERIFY(std::hypot(e->attribs[a].points[i].x - want.x, e->attribs[a].points[i].y - want.y) < 1e-5);
                }
        }
        QCOMPARE(attributes, 4);
        RunOnDrawing(source, saved, profile.toStdString(), platform, vba, library, true);
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(form->LastCadRunError.empty(), form->LastCadRunError.c_str());
        TDrawing got = LoadDrawing(saved);
        std::string text;
        for (const std::string& d : CompareDrawingPoints(expected, got, kPointBound))
            text += d + "\n";
        QVERIFY2(text.empty(), text.c_str());
        // Unrotated blocks and texts stay so.
        for (const TEntity& b : before.entities)
            if (b.rotation == 0)
                QCOMPARE(got.FindEntity(b.handle)->rotation, 0.0);
        QProcess compare;
        compare.start(QString(DORVIK_BIN_DIR) + "/cad-demo-run",
                      {"--compare", "1992", "2000/7", QString::fromStdString(source), QString::fromStdString(saved)});
        QVERIFY(compare.waitForFinished(20000));
        QVERIFY2(compare.exitCode() == 0, compare.readAllStandardError().constData());
    }

    // The VBA macro changes each entity through the object model and reads
    // it back: a call that raises, or one the program drops, gives a drawing
    // that is right or a failure that counts what was left or found wrong,
    // never a wrong drawing reported as transformed.
    void vbaMacroFaultsNeverGiveAWrongDrawingAsDone_data()
    {
        QTest::addColumn<QString>("fault");
        for (const char* member : {"Move", "Rotate", "ScaleEntity", "Coordinates:put", "EndPoint:put"})
            for (const char* how : {"raise", "ignore"}) {
                const QString fault = QString(member) + "=" + how;
                QTest::newRow(qPrintable(fault)) << fault;
            }
        for (const char* member : {"InsertionPoint:get", "TextAlignmentPoint:get"})
            QTest::newRow(member) << QString(member) + "=raise";
    }

    void vbaMacroFaultsNeverGiveAWrongDrawingAsDone()
    {
        QFETCH(QString, fault);
        const std::string source = Path("faults.dxf"), byFile = Path("faults-byfile.dxf"), saved = Path("faults-saved.dxf"),
                          profile = Path("bricscad-faults.ini");
        fs::copy_file(std::string(DORVIK_TEST_DATA) + "/cad-kinds/plan-r2000.dxf", source,
                      fs::copy_options::overwrite_existing);
        {
            std::ifstream in(FindProfileFile("bricscad-v20", ""));
            std::ofstream(profile) << in.rdbuf() << "\n[Faults]\n" << fault.toStdString() << "\n";
        }
        double testX = 0, testY = 0;
        TransformDXF(source, byFile, false, testX, testY, form->FileTransformContext());
        messages.clear();
        RunOnDrawing(source, saved, profile, cpAutoCad, true, false, false);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(!messages.isEmpty());
        const QString last = messages.last();
        const bool right = CompareDrawingPoints(LoadDrawing(byFile), LoadDrawing(saved), kPointBound).empty();
        // Every such fault meets an entity of the drawing that it puts wrong.
        QVERIFY2(!right, "the fault changed nothing");
        QVERIFY2(last.startsWith("Transformacja rysunku nie powiodła się"), qPrintable(last));
        QVERIFY2(last.contains(QRegularExpression("(Obiekty pozostawione bez zmian|Obiekty znalezione poza miejscem z "
                                                  "transformacji): [1-9]")),
                 qPrintable(last));
    }

    // A VBA route that could not run, or stopped on its way, says why and
    // how many entities it left; an empty project path is never loaded.
    void vbaRouteFailuresSayWhatWasLeft_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("project");
        QTest::addColumn<QString>("says");
        QTest::newRow("RunMacro refused") << "RunMacro=raise" << true << "Nie można uruchomić makra VBA ThisDrawing.Transform";
        QTest::newRow("LoadDVB refused") << "LoadDVB=raise" << true << "Nie można uruchomić makra VBA ThisDrawing.Transform";
        QTest::newRow("no project") << "" << false << "żaden obiekt rysunku nie został zmieniony";
        QTest::newRow("SetXData refused") << "SetXData=raise" << true << "Obiekty pozostawione bez zmian: ";
    }

    void vbaRouteFailuresSayWhatWasLeft()
    {
        QFETCH(QString, fault);
        QFETCH(bool, project);
        QFETCH(QString, says);
        const std::string source = Path("stop.dxf"), saved = Path("stop-saved.dxf"), profile = Path("bricscad-stop.ini"),
                          journal = Path("stop.jsonl");
        fs::copy_file(std::string(DORVIK_TEST_DATA) + "/cad-kinds/attributes-r2000.dxf", source,
                      fs::copy_options::overwrite_existing);
        {
            std::ifstream in(FindProfileFile("bricscad-v20", ""));
            std::ofstream(profile) << in.rdbuf() << "\n[Faults]\n" << fault.toStdString() << "\n";
        }
        fs::remove(saved);
        fs::remove(journal);
        TServedCadhost cad;
        QVERIFY(cad.Start({"--profile", profile, "--drawing", source, "--save", saved, "--journal", journal}));
        Attach(cpAutoCad, true);
        vmState.VbaProject = project ? Path("Velmor.dvb") : "";
        std::ofstream(Path("Velmor.dvb")) << "project";
        messages.clear();
        form->findChild<QRadioButton*>("RadioButtonSingleDGN")->setChecked(true);
        form->BtnTransformCadNowClick();
        vmCloseLink();
        QCOMPARE(cad.Stop(), 0);
        QVERIFY(!messages.isEmpty());
        const QString last = messages.last();
        QVERIFY2(last.startsWith("Transformacja rysunku nie powiodła się\r") && last.contains(says), qPrintable(last));
        std::ifstream in(journal);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!project)
            QVERIFY2(text.find("LoadDVB") == std::string::npos, "an empty project path was loaded");
        if (fault.startsWith("SetXData"))
            QVERIFY2(last.contains("Makro VBA przerwało transformację"), qPrintable(last));
    }

    void everyElementKindTransformedInTheDesign_data()
    {
        QTest::addColumn<QString>("profile");
        QTest::addColumn<bool>("library");
        QTest::addColumn<double>("bound");
        QTest::newRow("MicroStation 10 walker") << "mstn-connect" << false << 1e-6;
        QTest::newRow("MicroStation 10 in-host library") << "mstn-connect" << true << 1e-6;
        // The macro's exchange files carry BASIC's printed numbers.
        QTest::newRow("MicroStation V8 macro") << "mstn-v8" << true << 1e-3;
    }

    void everyElementKindTransformedInTheDesign()
    {
        QFETCH(QString, profile);
        QFETCH(bool, library);
        QFETCH(double, bound);
        PlaceLibrary(library);
        const std::string design = Path("plan-design.json"), saved = Path("saved-design.json");
        std::ofstream(design) << kDesign;
        const std::string journal = Path(profile.toStdString() + "-design.jsonl");
        fs::remove(saved);
        fs::remove(journal);
        TServedCadhost cad;
        QVERIFY(cad.Start({"--profile", profile.toStdString(), "--drawing", design, "--save", saved, "--journal",
                           journal}));
        Attach(cpMicroStation8, false);
        QVERIFY(form->TransformActiveDesign());
        QVERIFY2(form->LastCadRunError.empty(), form->LastCadRunError.c_str());
        vmCloseLink();
        QCOMPARE(cad.Stop(), 0);
        {
            // Before version 10 both passes of the macro ran, and nothing else.
            std::ifstream in(journal);
            const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            std::size_t macros = 0;
            for (std::size_t at = text.find("\"macro\""); at != std::string::npos; at = text.find("\"macro\"", at + 1))
                ++macros;
            QCOMPARE(macros, std::size_t(profile == "mstn-v8" ? 2 : 0));
        }
        mstn::TMstnDesign before = mstn::TMstnDesign::Load(design), after = mstn::TMstnDesign::Load(saved);
        QCOMPARE(after.elements.size(), before.elements.size());
        std::function<void(const mstn::TMstnElement&, std::vector<TPoint3>&)> points =
            [&](const mstn::TMstnElement& e, std::vector<TPoint3>& out) {
                for (const auto& v : e.vertices)
                    out.push_back({v.x, v.y, v.z});
                if (e.hasOrigin)
                    out.push_back({e.origin.x, e.origin.y, e.origin.z});
                for (const auto& c : e.components)
                    points(c, out);
            };
        for (const mstn::TMstnElement& b : before.elements) {
            const mstn::TMstnElement* a = after.ById(b.id);
            QVERIFY(a);
            const QByteArray what = "type " + QByteArray::number(b.type);
            std::vector<TPoint3> pb, pa;
            points(b, pb);
            points(*a, pa);
            QCOMPARE(pa.size(), pb.size());
            for (size_t i = 0; i < pb.size(); ++i) {
                const TPoint3 want = Transformed(pb[i]);
                // A cell's parts move, turn and scale with its origin.
                const double within = b.type == 2 && i > 0 ? std::max(kRigidBound, bound) : bound;
                QVERIFY2(std::fabs(pa[i].x - want.x) <= within && std::fabs(pa[i].y - want.y) <= within,
                         what + " point " + QByteArray::number(int(i)) + ": " + QByteArray::number(pa[i].x, 'f', 6) +
                             " " + QByteArray::number(pa[i].y, 'f', 6) + " for " + QByteArray::number(want.x, 'f', 6) +
                             " " + QByteArray::number(want.y, 'f', 6));
                QVERIFY2(std::fabs(pa[i].z - want.z) <= 1e-9, what + " z");
            }
        }
    }

    // MicroStation 10: an element the CAD left or put elsewhere, read back
    // after its change, fails the design with the counts and kinds, on
    // either route; what the CAD did take is right.
    void elementsFoundWrongOrLeftFailTheDesign_data()
    {
        QTest::addColumn<bool>("library");
        QTest::addColumn<QString>("faults");
        QTest::addColumn<QString>("named");
        const QString moved = "Obiekty znalezione poza miejscem z transformacji: 1 (ArcElement: 1)";
        const QString left = "Obiekty pozostawione bez zmian: 1 (TextElement: 1)";
        for (bool library : {false, true}) {
            const char* route = library ? "in-host library " : "walker ";
            QTest::newRow((std::string(route) + "move ignored").c_str()) << library << "ArcMove" << moved;
            QTest::newRow((std::string(route) + "rotation refused").c_str()) << library << "TextRotate" << left;
        }
    }

    void elementsFoundWrongOrLeftFailTheDesign()
    {
        QFETCH(bool, library);
        QFETCH(QString, faults);
        QFETCH(QString, named);
        // One element of the fault's kind faulty: an arc's Move is ignored,
        // a text's Rotate refused; the line string beside it is taken.
        const bool arc = faults == "ArcMove";
        const std::string profile = Path("faulty-mstn.ini"), design = Path("faulty.json"), saved = Path("faulty-saved.json");
        {
            std::ifstream in(FindProfileFile("mstn-connect", ""));
            std::ofstream(profile) << in.rdbuf() << "\n[Faults]\n" << (arc ? "Element.Move=ignore" : "Element.Rotate=raise")
                                   << "\n";
        }
        std::ofstream(design) << R"({"fileName": "/p/plan.dgn", "elements": [)"
                              << R"({"type": 4, "id": 1002, "vertices": [[637000, 487000, 0], [637020, 487005, 0]]},)"
                              << (arc ? R"({"type": 16, "id": 1005, "origin": [636700, 487080, 0], "primaryAxis": 300, "sweepAngle": 1})"
                                      : R"({"type": 17, "id": 1006, "text": "AB", "charWidth": 1, "charHeight": 2, "origin": [637200, 487100, 0]})")
                              << "]}";
        messages.clear();
        RunOnDrawing(design, saved, profile, cpMicroStation8, false, library, false);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(!messages.isEmpty());
        QVERIFY2(messages.last().startsWith("Transformacja rysunku nie powiodła się") && messages.last().contains(named),
                 qPrintable(messages.last()));
        mstn::TMstnDesign before = mstn::TMstnDesign::Load(design), after = mstn::TMstnDesign::Load(saved);
        const mstn::TMstnElement *o = before.ById(1002), *n = after.ById(1002);
        QVERIFY(o && n);
        for (size_t i = 0; i < o->vertices.size(); ++i) {
            const TPoint3 want = Transformed(o->vertices[i]);
            QVERIFY(std::fabs(n->vertices[i].x - want.x) < 1e-6 && std::fabs(n->vertices[i].y - want.y) < 1e-6);
        }
        if (!arc) {
            const mstn::TMstnElement *t = before.ById(1006), *u = after.ById(1006);
            QVERIFY(t && u);
            QCOMPARE(u->origin.x, t->origin.x);
            QCOMPARE(u->origin.y, t->origin.y);
        }
    }

    // MicroStation 10: a raster reference whose georeference origin the
    // CAD does not take fails the design and is named.
    void aRasterPlacementNotTakenFailsTheDesign()
    {
        const std::string a = Path("ref-a.tif"), b = Path("ref-b.tif");
        for (const std::string& f : {a, b})
            std::ofstream(f) << "image";
        std::string design = RasterDesign(a, b);
        design.replace(design.find("[1000, 2000, 0]"), 15, "[637000, 487000, 0]");
        design.replace(design.find("[5000, 6000, 0]"), 15, "[637500, 487500, 0]");
        const std::string file = Path("refs-ignored.json"), profile = Path("refs-ignored.ini");
        std::ofstream(file) << design;
        {
            std::ifstream in(FindProfileFile("mstn-connect", ""));
            std::ofstream(profile) << in.rdbuf() << "\n[Faults]\nGeoReferenceInformation.Origin:put=ignore\n";
        }
        form->findChild<QCheckBox*>("CheckBoxProcessImages")->setChecked(true);
        PlaceLibrary(false);
        TServedCadhost cad;
        QVERIFY(cad.Start({"--profile", profile, "--drawing", file}));
        Attach(cpMicroStation8, false);
        const bool done = form->TransformActiveDesign();
        vmCloseLink();
        QCOMPARE(cad.Stop(), 0);
        form->findChild<QCheckBox*>("CheckBoxProcessImages")->setChecked(false);
        QVERIFY(!done);
        QVERIFY2(form->LastCadRunError.find("Odnośnik rastrowy 1 nie znalazł się w miejscu z transformacji") !=
                     std::string::npos,
                 form->LastCadRunError.c_str());
    }

    void aPointThatCannotBeTransformedFailsTheDrawing()
    {
        PlaceLibrary(false);
        const std::string drawing = Path("far.json"), saved = Path("far-saved.json");
        std::ofstream(drawing) << Drawing(kFarLine);
        TServedCadhost cad;
        QVERIFY(cad.Start({"--profile", "acad2018", "--drawing", drawing, "--save", saved}));
        Attach(cpAutoCad, false);
        QVERIFY(!form->TransformActiveDesign());
        vmCloseLink();
        QCOMPARE(cad.Stop(), 0);
        TDrawing after = LoadDrawing(saved);
        const TEntity* line = after.FindEntity("100");
        QVERIFY(line && line->points.size() == 2);
        for (const TPoint3& p : line->points)
            QVERIFY2(!(p.x == 0 && p.y == 0), "never written as (0, 0)");
    }

    void theLibraryStoppedMidWalk_data()
    {
        QTest::addColumn<bool>("idleCommands");
        QTest::addColumn<bool>("abort");
        QTest::addColumn<int>("waits");
        // Each entity's Update stalls this long (0: none).
        QTest::addColumn<int>("slowMs");
        // The CAD program killed after a few entities, while Dorvik waits for
        // the result, or while Dorvik's call that starts the library runs.
        QTest::newRow("CAD killed during the in-host wait") << true << false << 1 << 0;
        QTest::newRow("CAD killed while the library is started") << false << false << 0 << 0;
        // The wait aborted: the library stops at the cancel marker, and no
        // second wait window comes.
        QTest::newRow("abort during the in-host wait") << true << true << 1 << 0;
        // The library's way to its next look at the marker (some 180
        // entities) takes longer than the quiet time Dorvik allows it: it is
        // awaited while it still asks for points.
        QTest::newRow("abort while the library walks slowly") << true << true << 1 << 60;
    }

    void theLibraryStoppedMidWalk()
    {
        QFETCH(bool, idleCommands);
        QFETCH(bool, abort);
        QFETCH(int, waits);
        QFETCH(int, slowMs);
        constexpr int kLines = 2000, kFewEntities = 20;
        PlaceLibrary(true);
        const std::string drawing = Path("long.json"), saved = Path("long-saved.json"), journal = Path("long.jsonl");
        std::ofstream(drawing) << LongDrawing(kLines);
        const std::string faults =
            slowMs > 0 ? "LateAnswerMs=" + std::to_string(slowMs) + "\n[Faults]\nEntity.Update=late 100000\n" : "";
        TServedCadhost cad;
        QVERIFY(ServeAcad(cad, idleCommands, drawing, saved, journal, faults));
        const pid_t cadPid = cad.Pid();
        Attach(cpAutoCad, false);
        form->findChild<QRadioButton*>("RadioButtonSingleDGN")->setChecked(true);
        std::atomic<bool> killed{false};
        // Commands run inside Dorvik's call keep it there until the library
        // ends: the CAD program is killed from another thread once the walk
        // is under way.
        std::atomic<bool> runEnded{false};
        std::thread killer;
        if (!idleCommands)
            killer = std::thread([&] {
                TJournalCount updates(journal, R"("Entity.Update")");
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
                while (!runEnded && std::chrono::steady_clock::now() < deadline) {
                    if (updates.Count() >= kFewEntities) {
                        killed = ::kill(cadPid, SIGKILL) == 0;
                        return;
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                }
            });
        TJournalCount updates(journal, R"("Entity.Update")");
        int step = 0;
        bool endedByTest = false;
        // The abort holds the CAD program until Dorvik has made the cancel
        // marker, so the library meets it however fast it walks.
        std::optional<THeldProcess> held;
        SetModalResponder([&](QDialog& d) {
            const int wait = ++step;
            QTimer watch;
            watch.setInterval(5);
            QObject::connect(&watch, &QTimer::timeout, &d, [&] {
                if (wait > 1 || killed || held || updates.Count() < kFewEntities)
                    return;
                if (abort) {
                    held.emplace(cadPid, [] { return fs::exists(CancelMarkerPath); }, std::vector<pid_t>{::getpid()});
                    d.done(mrAbort);
                } else {
                    killed = ::kill(cadPid, SIGKILL) == 0;
                }
            });
            watch.start();
            // Bounded: a wait that does not end by itself while the CAD
            // program and its journal stand still fails the test.
            TPeerProgress progress({cadPid}, {journal});
            QTimer stall;
            stall.setInterval(100);
            QObject::connect(&stall, &QTimer::timeout, &d, [&] {
                if (!killed && !progress.Moving()) {
                    endedByTest = true;
                    d.done(mrNone);
                }
            });
            stall.start();
            return d.exec();
        });
        messages.clear();
        form->BtnTransformCadNowClick();
        held.reset();
        runEnded = true;
        if (killer.joinable())
            killer.join();
        SetModalResponder([](QDialog&) { return int(mrCancel); });
        vmCloseLink();
        QVERIFY2(!endedByTest, "the in-host wait ended by itself");
        QCOMPARE(step, waits);
        QVERIFY(!messages.isEmpty());
        // An abort says so and how far the library got (checked against the
        // saved drawing below); a killed program fails.
        QVERIFY2(messages.last().startsWith(abort ? "Przerwano transformację\rRysunek jest przetransformowany tylko częściowo"
                                                  : "Transformacja rysunku nie powiodła się"),
                 qPrintable(messages.last()));
        QVERIFY2(!fs::exists(CancelMarkerPath), "the marker the abort made is deleted after the wait");
        for (const auto& f : fs::directory_iterator(GetTempDir()))
            QVERIFY2(!f.path().string().ends_with("_out"), "the library's result file is deleted");
        if (!abort) {
            QVERIFY(killed);
            cad.Kill();
            QVERIFY2(!fs::exists(saved), "the killed program saved nothing");
            return;
        }
        QCOMPARE(cad.Stop(), 0);
        // Stopped on its way: some lines transformed, the rest as they were.
        const TStopped stopped = StoppedOnItsWay(drawing, saved, kLines);
        QVERIFY2(stopped.wrong.empty(), ("line " + stopped.wrong + " neither transformed nor left").c_str());
        QVERIFY2(stopped.transformed > 0 && stopped.untouched > 0,
                 qPrintable(QString("%1 transformed, %2 left").arg(stopped.transformed).arg(stopped.untouched)));
        QVERIFY2(messages.last().contains(QString("(zmienione obiekty: %1).\rUruchom ponownie tę samą transformację")
                                              .arg(ChangedEntities(drawing, saved))),
                 qPrintable(messages.last()));
    }

    // A library the CAD-side server cannot load: its failure ends the wait
    // at once and the window's own route transforms the drawing.
    void aLibraryTheServerCannotLoadFallsBackToTheOwnRoute_data()
    {
        QTest::addColumn<bool>("idleCommands");
        // The request runs inside Dorvik's call, or after it, while Dorvik waits.
        QTest::newRow("commands at once") << false;
        QTest::newRow("commands at the idle point") << true;
    }

    void aLibraryTheServerCannotLoadFallsBackToTheOwnRoute()
    {
        QFETCH(bool, idleCommands);
        PlaceLibrary(false);
        std::ofstream(Path("bin/DorvikLib64.so")) << "damaged";
        const std::string drawing = Path("plan-damaged.json"), saved = Path("saved-damaged.json"),
                          journal = Path("damaged.jsonl");
        std::ofstream(drawing) << Drawing(kEntities, kBlocks);
        TServedCadhost cad;
        QVERIFY(ServeAcad(cad, idleCommands, drawing, saved, journal));
        Attach(cpAutoCad, false);
        int windows = 0;
        bool endedByTest = false;
        SetModalResponder([&](QDialog& d) {
            ++windows;
            // Bounded: a wait that does not end by itself fails the test.
            QTimer::singleShot(20000, &d, [&] {
                endedByTest = true;
                d.done(mrAbort);
            });
            return d.exec();
        });
        const bool done = form->TransformActiveDesign();
        SetModalResponder([](QDialog&) { return int(mrCancel); });
        PlaceLibrary(false);
        vmCloseLink();
        QVERIFY2(!endedByTest, "the server's failure ended the wait");
        QVERIFY(windows <= (idleCommands ? 1 : 0));
        QVERIFY2(done, form->LastCadRunError.c_str());
        QCOMPARE(cad.Stop(), 0);
        for (const auto& f : fs::directory_iterator(GetTempDir()))
            QVERIFY2(!f.path().string().ends_with("_err"), "the server's failure file is deleted");
        TDrawing before = LoadDrawing(drawing), after = LoadDrawing(saved);
        const TEntity *b = before.FindEntity("100"), *a = after.FindEntity("100");
        QVERIFY(a && b);
        const TPoint3 want = Transformed(b->points[0]);
        QVERIFY(std::fabs(a->points[0].x - want.x) <= kRigidBound && std::fabs(a->points[0].y - want.y) <= kRigidBound);
    }

    // Karvex's button, pressed while a route is under way in a Dorvik
    // started from a folder of its own: Karvex is the run's one cancel
    // window (no wait window beside it), started with Dorvik's process and
    // window; the walk stops at the cancel marker, the message tells how many
    // entities the drawing has changed and that the same transformation
    // finishes it (as cadrun_kill_test.cpp shows a next run does on a
    // drawing with the record), and Karvex closes.
    void theCancelHelperStopsTheWalk_data()
    {
        QTest::addColumn<QString>("profile");
        QTest::addColumn<bool>("library");
        // Lines enough for some to be left: the walker looks at the cancel
        // marker every 30 entities, the library every 200.
        QTest::addColumn<int>("lines");
        QTest::newRow("walker") << "acad2018" << false << 120;
        QTest::newRow("in-host library") << "idle" << true << 250;
        // The VBA macro walks inside cadhost faster than a press reaches it:
        // its count of a cancelled walk is tested in vbatransform_test.cpp.
    }

    void theCancelHelperStopsTheWalk()
    {
        QFETCH(QString, profile);
        QFETCH(bool, library);
        QFETCH(int, lines);
        const int kLines = lines;
        constexpr int kFewEntities = 20;
        PlaceLibrary(library);
        const std::string drawing = Path("cancel.json"), saved = Path("cancel-saved.json"),
                          journal = Path("cancel.jsonl"), log = Path("karvex.log"), helper = Path("bin/Karvex");
        std::ofstream(drawing) << LongDrawing(kLines);
        for (const std::string& f : {log, helper})
            fs::remove(f);
        fs::create_symlink(std::string(DORVIK_BIN_DIR) + "/Karvex", helper);
        fs::create_directories(Path("elsewhere"));
        const fs::path startFolder = fs::current_path();
        fs::current_path(Path("elsewhere"));
        qputenv("DORVIK_KARVEX_LOG", QByteArray::fromStdString(log));
        int windows = 0;
        SetModalResponder([&](QDialog&) {
            ++windows;
            return int(mrAbort);
        });
        // "idle": an AutoCAD that runs commands at its idle point, so the
        // library walks while Dorvik waits. The CAD program stops itself at
        // the mark of a few entities, so the press lands amid the walk
        // however fast it runs.
        const std::string stop = "Entity.SetXData=stop " + std::to_string(kFewEntities);
        const std::string profileFile = profile == "idle" ? Path("acad-idle.ini")
                                                          : ProfileWithFaults(profile.toStdString(), stop,
                                                                              Path("acad-stop.ini"));
        if (profile == "idle")
            std::ofstream(profileFile) << kIdleCommandProfile << "[Faults]\n" << stop << "\n";
        fs::remove(saved);
        fs::remove(journal);
        TServedCadhost cad;
        QVERIFY(cad.Start({"--profile", profileFile, "--drawing", drawing, "--save", saved, "--journal", journal}));
        // The user, on another thread: once Karvex is up and the walk under
        // way, its button.
        std::atomic<bool> runEnded{false}, pressed{false};
        std::atomic<pid_t> helperPid{0};
        std::thread user([&] {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (!runEnded && std::chrono::steady_clock::now() < deadline) {
                if (helperPid == 0) {
                    std::ifstream in(log);
                    std::string first;
                    if (std::getline(in, first) && !first.empty())
                        helperPid = std::stoi(first);
                } else if (ProcessStopped(cad.Pid())) {
                    // Held until the press has made the cancel marker.
                    const THeldProcess held(cad.Pid(), [] { return fs::exists(CancelMarkerPath); }, {helperPid.load()});
                    pressed = ::kill(helperPid, SIGUSR1) == 0;
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
        Attach(cpAutoCad, false);
        form->findChild<QRadioButton*>("RadioButtonSingleDGN")->setChecked(true);
        messages.clear();
        form->BtnTransformCadNowClick();
        vmCloseLink();
        runEnded = true;
        user.join();
        SetModalResponder([](QDialog&) { return int(mrCancel); });
        fs::current_path(startFolder);
        qunsetenv("DORVIK_KARVEX_LOG");
        fs::remove(helper);
        QVERIFY2(pressed, "Karvex came up and was pressed during the walk");
        QCOMPARE(windows, 0);
        // Started with this process and centred over the window.
        const QRect frame = form->frameGeometry();
        std::vector<std::string> args;
        {
            std::ifstream in(log);
            for (std::string line; std::getline(in, line);)
                args.push_back(line);
        }
        QVERIFY(std::find(args.begin(), args.end(), "--parent=" + std::to_string(::getpid())) != args.end());
        QVERIFY(std::find(args.begin(), args.end(), QString("--over=%1,%2,%3,%4")
                                                        .arg(frame.x()).arg(frame.y()).arg(frame.width())
                                                        .arg(frame.height()).toStdString()) != args.end());
        QVERIFY(!fs::exists(CancelMarkerPath));
        // The operation marker is gone: Karvex closes.
        QVERIFY(QTest::qWaitFor([&] {
            ReapStartedPrograms();
            return ::kill(helperPid, 0) != 0;
        }, 20000));
        QCOMPARE(cad.Stop(), 0);
        // Stopped on its way: some lines transformed, the rest as they were;
        // the message counts every entity changed.
        const TStopped stopped = StoppedOnItsWay(drawing, saved, kLines);
        QVERIFY2(stopped.wrong.empty(), ("line " + stopped.wrong + " neither transformed nor left").c_str());
        QVERIFY2(stopped.transformed > 0 && stopped.untouched > 0,
                 qPrintable(QString("%1 transformed, %2 left").arg(stopped.transformed).arg(stopped.untouched)));
        QVERIFY(!messages.isEmpty());
        QCOMPARE(messages.last(), QString("Przerwano transformację\r"
                                          "Rysunek jest przetransformowany tylko częściowo (zmienione obiekty: %1).\r"
                                          "Uruchom ponownie tę samą transformację, aby dokończyć transformację "
                                          "rysunku.")
                                      .arg(ChangedEntities(drawing, saved)));
    }

    // Each drawing of a list is saved and closed before the next one opens,
    // and marked done only when its file holds the transformed drawing; a
    // second run keeps the first run's backups.
    void aListOfDrawingsSavedOneAfterTheOther_data()
    {
        QTest::addColumn<QString>("profile");
        QTest::addColumn<bool>("ole");
        QTest::addColumn<int>("runs");
        QTest::newRow("commands run at the idle point") << QString(kIdleCommandProfile) << true << 2;
        // Opened by "_FILEOPEN", transformed by the in-host library.
        QTest::newRow("without OLE Automation") << QString(kDdeProfile) << false << 1;
    }

    void aListOfDrawingsSavedOneAfterTheOther()
    {
        QFETCH(QString, profile);
        QFETCH(bool, ole);
        QFETCH(int, runs);
        PlaceLibrary(!ole);
        const std::string folder = Path(ole ? "list-ole" : "list-dde"), profileFile = folder + "/cad.ini",
                          journal = folder + "/cad.jsonl";
        fs::remove_all(folder);
        fs::create_directories(folder);
        std::ofstream(profileFile) << profile.toStdString();
        const std::vector<std::string> files = {folder + "/a.json", folder + "/b.json", folder + "/c.json"};
        for (size_t i = 0; i < files.size(); ++i)
            std::ofstream(files[i]) << ListDrawing(637000 + 100 * int(i));
        // The CAD program cannot save the last one.
        fs::permissions(files[2], fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        std::vector<TDrawing> originals;
        for (const std::string& f : files)
            originals.push_back(LoadDrawing(f));
        TServedCadhost cad;
        QVERIFY(cad.Start({"--profile", profileFile, "--journal", journal}));
        Attach(cpAutoCad, false);
        vmState.UseOle = ole;
        form->findChild<QRadioButton*>("RadioButtonMultipleDGN")->setChecked(true);
        auto* list = form->findChild<QTreeWidget*>("ListViewDGN");
        list->clear();
        for (const std::string& f : files)
            TDorvikFrm::AddFileToList(list, f);
        form->findChild<QAction*>("MenuItemSaveCopy")->setChecked(true);
        auto checkRun = [&](int run) {
            messages.clear();
            form->BtnTransformCadNowClick();
            QVERIFY(!messages.isEmpty());
            for (int i = 0; i < 2; ++i)
                QCOMPARE(list->topLevelItem(i)->text(1), QString("Gotowe"));
            const QString failed = list->topLevelItem(2)->text(1);
            QVERIFY2(failed.startsWith("Transformacja rysunku nie powiodła się: ") && failed.contains("read-only"),
                     qPrintable(failed));
            // The message counts the drawing not saved and gives its reason.
            const QString reason = failed.mid(QString("Transformacja rysunku nie powiodła się: ").size());
            QCOMPARE(messages.last(), "Transformacja rysunku nie powiodła się\rNie przetransformowano plików: 1 z 3\r"
                                      "c.json: " + reason);
            // The status column shows the whole reason.
            QVERIFY2(list->columnWidth(1) >= list->fontMetrics().horizontalAdvance(failed),
                     qPrintable(QString("%1 px for %2").arg(list->columnWidth(1)).arg(failed)));
            // On disk: the first two transformed as many times as the runs, the last as it was.
            for (size_t i = 0; i < files.size(); ++i) {
                TDrawing after = LoadDrawing(files[i]);
                const TEntity* line = after.FindEntity("100");
                QVERIFY(line && line->points.size() == 2);
                for (size_t k = 0; k < 2; ++k) {
                    TPoint3 want = originals[i].FindEntity("100")->points[k];
                    for (int r = 0; i < 2 && r < run; ++r)
                        want = Transformed(want);
                    const QByteArray what = QByteArray::fromStdString(files[i]) + " run " + QByteArray::number(run);
                    QVERIFY2(std::fabs(line->points[k].x - want.x) <= kRigidBound * run &&
                                 std::fabs(line->points[k].y - want.y) <= kRigidBound * run,
                             what);
                }
            }
        };
        auto bytes = [](const std::string& path) {
            std::ifstream in(path, std::ios::binary);
            return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        };
        std::vector<std::string> original, afterFirst;
        for (const std::string& f : files)
            original.push_back(bytes(f));
        // The in-host library walks behind its wait window, which closes
        // when the result comes. Bounded: a wait that does not end fails.
        bool endedByTest = false;
        SetModalResponder([&](QDialog& d) {
            QTimer::singleShot(20000, &d, [&] {
                endedByTest = true;
                d.done(mrAbort);
            });
            return d.exec();
        });
        checkRun(1);
        for (const std::string& f : files)
            afterFirst.push_back(bytes(f));
        if (runs > 1)
            checkRun(2);
        SetModalResponder([](QDialog&) { return int(mrCancel); });
        QVERIFY2(!endedByTest, "every wait ended by itself");
        vmCloseLink();
        QCOMPARE(cad.Stop(), 0);
        // The backups: the first run's copy is the original, the second run's
        // the drawing after one run; none of the drawing never saved.
        QVERIFY(!fs::exists(files[2] + ".bak"));
        for (size_t i = 0; i < 2; ++i) {
            QVERIFY(bytes(files[i] + ".bak") == original[i]);
            QCOMPARE(fs::exists(files[i] + ".2.bak"), runs > 1);
            QVERIFY(runs < 2 || bytes(files[i] + ".2.bak") == afterFirst[i]);
            QVERIFY(!fs::exists(files[i] + ".3.bak"));
        }
        // Every save wrote the drawing it was given for, each once a run.
        std::ifstream in(journal);
        std::vector<std::string> saved;
        for (std::string line; std::getline(in, line);)
            if (line.find("\"kind\":\"session\"") != std::string::npos && line.find("\"name\":\"save\"") != std::string::npos)
                saved.push_back(line);
        QCOMPARE(saved.size(), std::size_t(2 * runs));
        for (size_t k = 0; k < saved.size(); ++k)
            QVERIFY2(saved[k].find(files[k % 2]) != std::string::npos, saved[k].c_str());
        fs::permissions(files[2], fs::perms::owner_write, fs::perm_options::add);
    }

    // AutoCAD's images: a world file is found in any letter case; an image
    // whose placement cannot be read keeps its world file and is counted,
    // also on a link whose point-object flag is left set off platform 21.
    void worldFilesOfAnAutoCadDrawing()
    {
        PlaceLibrary(false);
        const std::string folder = Path("images");
        fs::remove_all(folder);
        fs::create_directories(folder);
        const std::string unplaced = folder + "/c.tif", upper = folder + "/A.TIF", lower = folder + "/b.JPG";
        const std::string stale = "1\r\n0\r\n0\r\n-1\r\n0\r\n0\r\n";
        for (const std::string& f : {unplaced, upper, lower})
            std::ofstream(f) << "image";
        for (const char* w : {"/c.tfw", "/A.TFW", "/b.jgw"})
            std::ofstream(folder + w) << stale;
        const std::string drawing = folder + "/plan.json", profile = folder + "/cad.ini";
        std::ofstream(drawing) << Drawing(ImageEntity("2A", unplaced, 5000, 6000) + "," +
                                          ImageEntity("2B", upper, 1000, 2000) + "," +
                                          ImageEntity("2C", lower, 3000, 4000));
        {
            std::ifstream in(FindProfileFile("acad2018", ""));
            std::ofstream(profile) << in.rdbuf() << "\n[Faults]\nEntity.Origin:get=raise 1\n";
        }
        TServedCadhost cad;
        QVERIFY(cad.Start({"--profile", profile, "--drawing", drawing}));
        Attach(cpAutoCad, false);
        vmState.PointObjects = true;
        QCOMPARE(form->UpdateRasterWorldFiles(), 1);
        vmCloseLink();
        QCOMPARE(cad.Stop(), 0);
        const std::vector<std::vector<double>> want = {{1, 0, 0, -1, 1000.5, 2199.5}, {1, 0, 0, -1, 3000.5, 4199.5}};
        const std::string written[] = {folder + "/A.TFW", folder + "/b.jgw"};
        for (size_t k = 0; k < 2; ++k) {
            const std::vector<double> values = WorldFileValues(written[k]);
            QCOMPARE(values.size(), want[k].size());
            for (size_t i = 0; i < values.size(); ++i)
                QVERIFY2(std::fabs(values[i] - want[k][i]) < 1e-9, qPrintable(QString::fromStdString(written[k])));
        }
        QVERIFY2(!fs::exists(folder + "/A.tfw"), "the upper-case world file is the one rewritten");
        std::ifstream in(folder + "/c.tfw", std::ios::binary);
        QCOMPARE(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), stale);
    }

    // The macro route (before version 10) on a line and a raster reference:
    // success only when both read back where the engine puts them, else
    // failure saying why and what was left or found wrong.
    void macroRouteSucceedsOnlyWhenRight_data()
    {
        QTest::addColumn<QString>("profile");
        QTest::addColumn<int>("platform");
        QTest::addColumn<QString>("keys");  // profile lines added after its [MicroStation]
        QTest::addColumn<QString>("faults"); // its [Faults]
        QTest::addColumn<bool>("moved");    // the line and the raster where the engine puts them
        QTest::addColumn<QString>("error"); // LastCadRunError
        QTest::newRow("V8, both read back") << "mstn-v8" << int(cpMicroStation8) << "" << "" << true << "";
        QTest::newRow("J, the raster moved with the design") << "mstn-j" << int(cpMicroStation7) << "" << "" << true << "";
        QTest::newRow("V8, the raster origin write ignored")
            << "mstn-v8" << int(cpMicroStation8) << "" << "Origin:put=ignore" << false
            << "Obiekty znalezione poza miejscem z transformacji: 1 (msdElementTypeRasterReference: 1)\r"
               "Odnośnik rastrowy 1 nie znalazł się w miejscu z transformacji";
        QTest::newRow("V8i, the first MACRO key-in dropped")
            << "mstn-v8i" << int(cpMicroStation8) << "IgnoredMacros=1" << "" << false
            << "MicroStation nie uruchomił makra w ciągu 12 s";
        QTest::newRow("XM, the second MACRO key-in refused")
            << "mstn-xm" << int(cpMicroStation8) << "RefusedMacrosFrom=2" << "" << false
            << "MicroStation nie przyjął polecenia uruchamiającego makro\r"
               "Obiekty pozostawione bez zmian: 1 (msdElementTypeLine: 1)";
    }

    void macroRouteSucceedsOnlyWhenRight()
    {
        QFETCH(QString, profile);
        QFETCH(int, platform);
        QFETCH(QString, keys);
        QFETCH(QString, faults);
        QFETCH(bool, moved);
        QFETCH(QString, error);
        const std::string image = Path("macro-ref.tif");
        std::ofstream(image) << "image";
        // Near Warsaw in the 1992 system; the line 6.4 km long.
        const std::string design =
            R"({"fileName": "C:/p/rasters.dgn", "modelName": "Default", "elements": [)"
            R"({"type": 90, "id": 1001, "origin": [637000, 487000, 0], "raster": {"file": )" + ("\"" + image + "\"") +
            R"(, "extent": [400, 200], "rotation": 0, "affinity": 0, "width": 400, "height": 200}},)"
            R"({"type": 3, "id": 7, "vertices": [ [634000, 487000, 0], [640400, 487000, 0] ]}]})";
        const std::string file = Path("macro-refs.json"), saved = Path("macro-refs-saved.json"),
                          profileFile = Path("macro-profile.ini");
        std::ofstream(file) << design;
        std::string text;
        QVERIFY(ReadFileBytes(FindProfileFile(profile.toStdString(), ""), text));
        ReplaceAll(text, "[MicroStation]", "[MicroStation]\n" + keys.toStdString());
        if (!faults.isEmpty())
            text += "\n[Faults]\n" + faults.toStdString() + "\n";
        std::ofstream(profileFile) << text;
        fs::remove(saved);
        QCheckBox* images = form->findChild<QCheckBox*>("CheckBoxProcessImages");
        images->setChecked(true);
        PlaceLibrary(false);
        TServedCadhost cad;
        QVERIFY(cad.Start({"--profile", profileFile, "--drawing", file, "--save", saved}));
        Attach(platform, false);
        // A wait meant to run out runs out at once.
        SetWaitForFileSecond(keys.contains("Ignored") ? 50 : 1000);
        const bool done = form->TransformActiveDesign();
        SetWaitForFileSecond(1000);
        images->setChecked(false);
        vmCloseLink();
        QCOMPARE(cad.Stop(), 0);
        QCOMPARE(done, error.isEmpty());
        QCOMPARE(QString::fromStdString(form->LastCadRunError), error);
        mstn::TMstnDesign before = mstn::TMstnDesign::Load(file), after = mstn::TMstnDesign::Load(saved);
        const mstn::TMstnElement *line0 = before.ById(7), *line1 = after.ById(7), *ref0 = before.ById(1001),
                                 *ref1 = after.ById(1001);
        QVERIFY(line0 && line1 && ref0 && ref1);
        for (size_t k = 0; k < 2; ++k) {
            const TPoint3 p{line0->vertices[k].x, line0->vertices[k].y, 0};
            const TPoint3 want = error.contains("makr") ? p : Transformed(p);
            QVERIFY2(std::hypot(line1->vertices[k].x - want.x, line1->vertices[k].y - want.y) <= kPointBound,
                     qPrintable(QString("line vertex %1").arg(k)));
        }
        const TPoint3 origin = Transformed({ref0->origin.x, ref0->origin.y, 0});
        QCOMPARE(std::hypot(ref1->origin.x - origin.x, ref1->origin.y - origin.y) <= kPointBound, moved);
    }

    // MicroStation 10: after the in-host library's walk, the raster
    // references are fitted and the world files rewritten as after the
    // program's own route.
    void rasterReferencesAfterEitherRoute()
    {
        const std::string a = Path("ref-a.tif"), b = Path("ref-b.tif"), world = Path("ref-a.tfw");
        const std::string stale = "1\r\n0\r\n0\r\n-1\r\n0\r\n0\r\n";
        for (const std::string& f : {a, b})
            std::ofstream(f) << "image";
        // The references near Warsaw in the 1992 system.
        std::string design = RasterDesign(a, b);
        design.replace(design.find("[1000, 2000, 0]"), 15, "[637000, 487000, 0]");
        design.replace(design.find("[5000, 6000, 0]"), 15, "[637500, 487500, 0]");
        const std::string file = Path("refs.json"), saved = Path("refs-saved.json");
        std::ofstream(file) << design;
        for (const char* name : {"CheckBoxProcessImages", "CheckBoxUpdateWordfile"})
            form->findChild<QCheckBox*>(name)->setChecked(true);
        std::string worldText[2];
        for (bool library : {false, true}) {
            PlaceLibrary(library);
            std::ofstream(world, std::ios::binary) << stale;
            fs::remove(saved);
            TServedCadhost cad;
            QVERIFY(cad.Start({"--profile", "mstn-connect", "--drawing", file, "--save", saved}));
            Attach(cpMicroStation8, false);
            const bool done = form->TransformActiveDesign();
            vmCloseLink();
            QCOMPARE(cad.Stop(), 0);
            QVERIFY2(done, form->LastCadRunError.c_str());
            mstn::TMstnDesign before = mstn::TMstnDesign::Load(file), after = mstn::TMstnDesign::Load(saved);
            for (long long id : {1001LL, 1002LL}) {
                const mstn::TMstnElement *o = before.ById(id), *n = after.ById(id);
                QVERIFY(o && n);
                const TPoint3 want = Transformed({o->origin.x, o->origin.y, 0});
                QVERIFY2(std::fabs(n->origin.x - want.x) < 1e-6 && std::fabs(n->origin.y - want.y) < 1e-6,
                         library ? "in-host library" : "own route");
            }
            std::ifstream in(world, std::ios::binary);
            worldText[library] = std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            QVERIFY(worldText[library] != stale);
        }
        QCOMPARE(worldText[1], worldText[0]);
        for (const char* name : {"CheckBoxProcessImages", "CheckBoxUpdateWordfile"})
            form->findChild<QCheckBox*>(name)->setChecked(false);
    }

    // A CAD program that stops answering in the middle of a creation: it is
    // taken for an ended program at the call time-out, the window's timers
    // running meanwhile.
    void aCadProgramThatStopsAnsweringFailsTheCallWhileTheWindowTurns()
    {
        const std::string profile = Path("hanging.ini");
        std::ofstream(profile) << "[Product]\nFamily=AutoCAD\nName=AutoCAD\nVersion=1.0\nCaption=AutoCAD\n"
                                  "ProgIDs=Dorvik.HangingCad\nClassFactories=Dorvik.HangingCreation\nOnCreate=hang\n";
        TServedCadhost cad;
        QVERIFY(cad.Start({"--profile", profile}));
        SetAutoCallTimeout(500);
        int ticks = 0;
        QTimer timer;
        timer.setInterval(20);
        QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
        timer.start();
        std::int32_t code = 0;
        try {
            CreateAutoObject("Dorvik.HangingCreation");
        } catch (const EAutoError& e) {
            code = e.Code();
        }
        timer.stop();
        SetAutoCallTimeout(0);
        // As with an ended program, its class factory is passed over.
        QCOMPARE(code, aeClassNotRegistered);
        QVERIFY2(ticks > 0, "the window's timers ran during the call");
    }

    void worldFilesRewrittenFromThePlacement()
    {
        PlaceLibrary(false);
        const std::string design = Path("rasters.json"), a = Path("a.tif"), b = Path("b.tif");
        for (const std::string& f : {a, b})
            std::ofstream(f) << "image";
        std::ofstream(Path("a.tfw")) << "1\r\n0\r\n0\r\n-1\r\n0\r\n0\r\n";
        std::ofstream(design) << RasterDesign(a, b);
        TServedCadhost cad;
        QVERIFY(cad.Start({"--profile", "mstn-connect", "--drawing", design}));
        Attach(cpMicroStation8, false);
        form->UpdateRasterWorldFiles();
        vmCloseLink();
        QCOMPARE(cad.Stop(), 0);
        std::ifstream in(Path("a.tfw"));
        std::vector<double> values;
        for (std::string line; std::getline(in, line);)
            values.push_back(StrToFloatPoint(line));
        const std::vector<double> want = {1, 0, 0, -1, 1000.5, 2199.5};
        QCOMPARE(values.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i)
            QVERIFY2(std::fabs(values[i] - want[i]) < 1e-9, qPrintable(QString::number(i)));
        QVERIFY2(!fs::exists(Path("b.tfw")), "a world file that was not there is not made");
    }
};

QTEST_MAIN(TstCadRunServed)
#include "tst_cadrun_served.moc"
