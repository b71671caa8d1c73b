// The drawing transformation of the CAD tab against a CAD link that records
// what the window asks of it: the route for each platform and switch, the
// in-host library's result file and wait, the macro route's files and the
// global origin, the raster references, a list of drawings with the cancel
// helper pressing, and what is restored when a route raises.
#include "ScratchFolders.h"
#include "app/CadRoutes.h"
#include "app/DorvikMain.h"
#include "app/DorvikSession.h"
#include "cadlink/CadLink.h"
#include "cadlink/walkers/DgnTransformMacro.h"
#include "engine/Transform.h"
#include "foundation/AppIniFile.h"
#include "foundation/Errors.h"
#include "foundation/Funkcje.h"
#include "foundation/MyUtls.h"
#include "foundation/NvLang.h"
#include "foundation/WaitForFile.h"
#include "foundation/gui/DialogSeam.h"
#include "foundation/gui/ValEdit.h"
#include "platform/Session.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QProcess>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

#include <filesystem>
#include <signal.h>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>

namespace fs = std::filesystem;

namespace {

// The error_code overload makes a path that cannot be checked count as missing instead of
// throwing.
bool Exists(const std::string& path)
{
    std::error_code ec;
    return fs::exists(path, ec);
}

// Reads in binary mode so "\r\n" line ends are kept exactly; a missing file gives an empty string.
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A CAD link that records every call of the drawing transformation and
// answers as its fields say.
class TRecordingLink : public TCadLinkCalls {
public:
    // Returned by Platform(); each test sets a cp value here to choose which route the window
    // takes.
    int platform = cpAutoCad;
    // Returned whole by RouteInfo(); init sets UseAxAuto to true, and tests set the version, the
    // application name and the VBA switches.
    TCadRouteInfo info;
    // TestServer's answer: whether an in-host server is available for the library route.
    bool server = false;
    // When false, RunDllFunc reports Sent false and returns without running the route hook or
    // writing any file.
    bool dispatch = false;     // the library file is there
    std::string libraryResult; // what the library writes ("" nothing)
    std::string serverFailure; // what the server's failure file gets ("" none)
    // What both walkers return; a duringRoute hook may change it while a walk runs, since Route()
    // runs before the value is read.
    bool walkResult = true;
    // RunVbaMacro's return value; the macro's answer file is written only when this is 1.
    int vbaResult = 1;
    std::string vbaAnswer = "1\r\n";  // what the VBA macro writes ("" nothing)
    std::string fileA;         // what the macro's first pass writes ("" nothing)
    std::string answerB;       // what the second pass read
    // The drawing's raster references, addressed from 1 by Get and SetRasterReference; an index
    // past the end throws from at().
    std::vector<TRasterReference> refs;
    // The CAD process id the window watches while it waits for the library; theInHostWait points
    // it at a live process.
    int cadPid = 0;
    std::string activeDrawing;
    std::string unopenable;    // the file name OpenDrawing refuses
    // Starts the cancel helper Karvex; its process id once its window is up.
    bool startKarvex = false;
    // The real cancel helper started from DORVIK_BIN_DIR when startKarvex is set; its id is stored
    // in karvexPid only once the helper's log file appears.
    QProcess karvex;
    qint64 karvexPid = 0;
    // Runs inside every route (a walk, the VBA macro, the library's call).
    std::function<void()> duringRoute;
    // Every recorded call in order; Routes() and Count() read it, and tests clear it between runs.
    std::vector<std::string> calls;
    // The parameter file name given to the library, relative to the temporary folder; the result
    // and failure files are that name plus "_out" and "_err".
    std::string lastParam;
    // Set by OpenLink and cleared by CloseLink; cleanup checks that it is false after each test,
    // so every route must close the link even when it raises.
    bool linked = false;
    // The drawing's record of a walk under way (none when empty), and the
    // three lines after the nine of the last VBA parameter file.
    std::optional<TDrawingRun> recorded;
    std::vector<std::string> vbaRunLines;
    TDrawingRun walkRun;  // the run the last walk was given
    std::function<void(const std::string&)> onOpen;  // a drawing of the list opened, by its name

    // The pick and zoom members answer 0 and do nothing; these tests exercise only the drawing
    // transformation.
    void EnsureConnected() override {}
    int Platform() const override { return platform; }
    int GetPoint(const std::string&, double&, double&, double&) override { return 0; }
    int GetRectangle(const std::string&, double&, double&, double&, double&) override { return 0; }
    int ZoomToPoint(const std::string&, double, double, double) override { return 0; }
    void ExportCadSelection(std::string&) override {}

    TCadRouteInfo RouteInfo() override { return info; }
    // A second OpenLink while linked returns false and records nothing, so the calls list holds
    // one OpenLink per real connection.
    bool OpenLink() override
    {
        if (linked)
            return false;
        linked = true;
        calls.push_back("OpenLink");
        return true;
    }
    void CloseLink() override
    {
        linked = false;
        calls.push_back("CloseLink");
    }
    // Object access and reachability always succeed, so no route fails at the connection stage.
    int GetCadObjects() override { return 1; }
    bool Reached() override { return true; }
    bool TestServer() override
    {
        calls.push_back("TestServer");
        return server;
    }
    // The route hook runs before any file is written, so a hook sees only the parameter file. Then
    // "1" for parameter "X" would go into "X_out", and a failure text into "X_err".
    TDllRequest RunDllFunc(const std::string& lib, const std::string& func, const std::string& param) override
    {
        calls.push_back("RunDllFunc " + lib + " " + func);
        lastParam = param;
        TDllRequest request;
        request.Sent = dispatch;
        if (!dispatch)
            return request;
        Route();
        if (!libraryResult.empty())
            std::ofstream(GetTempDir() + param + "_out", std::ios::binary) << libraryResult;
        if (!serverFailure.empty())
            std::ofstream(GetTempDir() + param + "_err", std::ios::binary) << serverFailure;
        return request;
    }
    int CadProcessId() override { return cadPid; }
    std::string ActiveDrawingName() override { return activeDrawing; }
    // onOpen runs before the answer, so a test can plant a record on a drawing as it opens; only
    // the name in unopenable returns 0.
    int OpenDrawing(const std::string& path) override
    {
        const std::string name = fs::path(path).filename().string();
        calls.push_back("OpenDrawing " + name);
        if (onOpen)
            onOpen(name);
        return name == unopenable ? 0 : 1;
    }
    // Saving always succeeds; only the call and the file name are recorded.
    bool SaveAndCloseDrawing(const std::string& path, std::string&) override
    {
        calls.push_back("SaveAndCloseDrawing " + fs::path(path).filename().string());
        return true;
    }
    // Fails the test unless both markers are full paths in the temporary folder, and records their
    // names relative to it, as in "StartCancelHelper VelmorTrans_op.tmp VelmorTrans_br.tmp".
    // Without startKarvex it returns false, as if the helper could not start.
    bool StartCancelHelper(const std::string&, const std::string&, const std::string& op,
                           const std::string& cancel, const TCancelHelperOwner&) override
    {
        // Full paths in the temporary folder, recorded by their names.
        const std::string temp = GetTempDir();
        if (op.rfind(temp, 0) != 0 || cancel.rfind(temp, 0) != 0)
            QTest::qFail("the markers' full paths in the temporary folder", __FILE__, __LINE__);
        calls.push_back("StartCancelHelper " + op.substr(temp.size()) + " " + cancel.substr(temp.size()));
        if (!startKarvex)
            return false;
        const QString log = QString::fromStdString(GetTempDir() + "karvex.log");
        // The old log is removed so the wait below sees only this start's log; the helper is taken
        // as up once the log appears, within 10 s to start and 30 s for the log.
        QFile::remove(log);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DORVIK_KARVEX_LOG", log);
        karvex.setProcessEnvironment(env);
        karvex.start(QString(DORVIK_BIN_DIR) + "/Karvex",
                     {"title", "button", QString::fromStdString(op), QString::fromStdString(cancel)});
        if (karvex.waitForStarted(10000) && QTest::qWaitFor([&] { return QFile::exists(log); }, 30000))
            karvexPid = karvex.processId();
        return karvexPid != 0;
    }
    void SetBatchMode(bool on) override { calls.push_back(on ? "BatchMode on" : "BatchMode off"); }
    int SendCommand(const std::string& text) override
    {
        calls.push_back("SendCommand " + text);
        return 1;
    }
    // The record is copied into run only when one exists; the return value tells the window
    // whether the drawing carries a record.
    bool RecordedDrawingRun(TDrawingRun& run) override
    {
        if (recorded)
            run = *recorded;
        return recorded.has_value();
    }
    // Writing a record is not added to calls, while removing one is, so Routes() shows removals
    // but not writes.
    void WriteRecordedDrawingRun(const TDrawingRun& run) override { recorded = run; }
    void RemoveRecordedDrawingRun() override
    {
        calls.push_back("RemoveRecordedDrawingRun");
        recorded.reset();
    }
    int RunVbaMacro(const std::string& macro) override
    {
        // The suffix " (parameters)" shows whether the parameter file existed at the moment of the
        // call; the lines after the ninth are kept, and a file of nine lines or fewer gives none.
        calls.push_back("RunVbaMacro " + macro + (Exists(GetTempDir() + "Velmor_in.tmp") ? " (parameters)" : ""));
        const std::vector<std::string> lines = SplitTextLines(ReadAll(GetTempDir() + "Velmor_in.tmp"));
        vbaRunLines.assign(lines.begin() + std::min<size_t>(lines.size(), 9), lines.end());
        Route();
        // The macro answers beside its parameter file, as the library does.
        if (vbaResult == 1 && !vbaAnswer.empty())
            std::ofstream(GetTempDir() + "Velmor_in.tmp_out", std::ios::binary) << vbaAnswer;
        return vbaResult;
    }
    // options.Run is kept in walkRun so tests can build a record of the same transformation from
    // it.
    bool TransformDwg(const TWalkOptions& options, TPointCallback) override
    {
        calls.push_back("TransformDwg");
        walkRun = options.Run;
        Route();
        return walkResult;
    }
    bool TransformDgn(const TWalkOptions& options, const std::string&, TPointCallback) override
    {
        calls.push_back("TransformDgn");
        walkRun = options.Run;
        Route();
        return walkResult;
    }
    // The first pass (pass true) writes fileA into the macro's file when it is set. The second
    // pass captures the file the window wrote into answerB and answers "E\r\n" beside it. Both
    // passes report Done.
    TMacroRun RunDgnTransformMacro(const std::string& file, bool pass, const TDgnMacroOptions&) override
    {
        calls.push_back(pass ? "DgnMacro first" : "DgnMacro second");
        if (pass && !fileA.empty())
            std::ofstream(file, std::ios::binary) << fileA;
        if (!pass) {
            answerB = ReadAll(file);
            std::ofstream(DgnMacroAnswerFile(file), std::ios::binary) << "E\r\n";
        }
        return TMacroRun::Done;
    }
    int RasterReferenceCount() override { return int(refs.size()); }
    // The route hook runs on each read, so a hook can raise while the window is going through the
    // references.
    TRasterReference GetRasterReference(int i) override
    {
        Route();
        return refs.at(size_t(i - 1));
    }
    void SetRasterReference(int i, const TRasterReference& r) override
    {
        calls.push_back("SetRasterReference " + std::to_string(i));
        refs.at(size_t(i - 1)) = r;
    }
    // Only records the call; the -100 it returns is what these tests hand back for a raster
    // listing.
    int ListRasters(std::unique_ptr<TRasList>&, std::vector<std::string>&) override
    {
        calls.push_back("ListRasters");
        return -100;
    }

    // The calls that choose and run a route, in their order.
    QString Routes() const
    {
        QStringList out;
        for (const std::string& c : calls)
            if (c != "OpenLink" && c != "CloseLink")
                out << QString::fromStdString(c);
        return out.join(", ");
    }
    // Counts exact matches only, so "OpenDrawing a.dwg" does not count "OpenDrawing b.dwg".
    int Count(const std::string& call) const { return int(std::count(calls.begin(), calls.end(), call)); }

private:
    // The single point where tests inject behaviour into a route; a hook that throws stands for
    // the CAD program failing in mid-route.
    void Route()
    {
        if (duringRoute)
            duringRoute();
    }
};

} // namespace

// TstCadRun shares one window and session, set up once for a "1992" to "2000/7" transformation,
// across all tests. A fresh TRecordingLink is installed before each test and checked for a closed
// link and a finished run afterwards.
class TstCadRun : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> scratch;
    // Created once in initTestCase; state such as LastCadRunError and LastCadRunCutOff carries
    // from run to run and is read right after each run.
    std::unique_ptr<TDorvikFrm> form;
    std::unique_ptr<TDorvikSession> session;
    std::unique_ptr<TRecordingLink> cad;
    // The texts of all message requests, each answered mrYes, so confirmation questions let the
    // run go ahead.
    QStringList messages;

    template <class T> T* Child(const char* name) { return form->findChild<T*>(name); }

    void Check(const char* name, bool on) { Child<QCheckBox>(name)->setChecked(on); }

    // Both markers sit in the temporary folder; init points CancelMarkerPath at the cancel marker.
    std::string CancelMarker() const { return GetTempDir() + "VelmorTrans_br.tmp"; }
    std::string OperationMarker() const { return GetTempDir() + "VelmorTrans_op.tmp"; }

    // The drawing's point (x east, y north) as the window transforms it.
    std::pair<double, double> Transformed(double x, double y)
    {
        double X = 0, Y = 0;
        if (!form->TransformPoint(y, x, X, Y))
            return {0, 0};
        return {Y, X};
    }

private slots:
    void initTestCase()
    {
        scratch = std::make_unique<QTemporaryDir>();
        QVERIFY(scratch->isValid());
        // The folders, and a bin/Transf holding proj.txt, must exist before the start-ups read
        // them.
        PointFoldersAt(scratch->path().toUtf8());
        const std::string binDir = scratch->path().toStdString() + "/bin/";
        fs::create_directories(binDir + "Transf");
        fs::copy_file(std::string(DORVIK_BIN_DIR) + "/Transf/proj.txt", binDir + "Transf/proj.txt");
        AppIniFileStartup();
        // After the start-up, which takes the running executable's folder.
        SetProgramPath(binDir + "Dorvik");
        NvLangStartup();
        TransformStartup();
        DorvikMainStartup();
        form = std::make_unique<TDorvikFrm>();
        session = std::make_unique<TDorvikSession>(form.get());
        // Chooses a projection-to-projection transformation; ComboBoxProj1Change and
        // ControlsUpdate run before CheckTransformSetup so that the set-up reflects both combo
        // boxes.
        Child<QRadioButton>("RadioButtonTtProj")->setChecked(true);
        auto* c1 = Child<QComboBox>("ComboBoxProj1");
        auto* c2 = Child<QComboBox>("ComboBoxProj2");
        c1->setCurrentIndex(c1->findText("1992"));
        c2->setCurrentIndex(c2->findText("2000/7"));
        form->ComboBoxProj1Change();
        form->ControlsUpdate();
        QVERIFY(form->CheckTransformSetup());
        SetMessageResponder([this](const TMessageRequest& r) {
            messages << r.text;
            return int(mrYes);
        });
    }

    void init()
    {
        // A new link for every test, so call lists, records and hooks never leak from one test
        // into the next.
        cad = std::make_unique<TRecordingLink>();
        cad->info.UseAxAuto = true;
        SetCadLinkCalls(cad.get());
        messages.clear();
        CancelMarkerPath = CancelMarker();
        // The three switches are cleared and single-drawing mode chosen, so each test turns on
        // only what it needs.
        for (const char* name : {"CheckBoxProcessImages", "CheckBoxMsSetGlobalOrigin", "CheckBoxUpdateWordfile"})
            Check(name, false);
        Child<QRadioButton>("RadioButtonSingleDGN")->setChecked(true);
    }

    void cleanup()
    {
        SetCadLinkCalls(nullptr);
        SetModalResponder(nullptr);
        // Holds after every test, including those whose route raised: the link is closed and no
        // run is flagged as under way.
        QVERIFY(!cad->linked);
        QVERIFY(!form->DrawingTransformationRuns);
    }

    void cleanupTestCase()
    {
        SetMessageResponder(nullptr);
        // The session goes before the window it was built on, and the shutdowns follow the reverse
        // order of start-up.
        session.reset();
        form.reset();
        SessionShutdown();
        DorvikMainShutdown();
        TransformShutdown();
        NvLangShutdown();
        AppIniFileShutdown();
    }

    void theRouteForEachPlatformAndSwitch_data()
    {
        QTest::addColumn<int>("platform");
        QTest::addColumn<double>("msVersion");
        QTest::addColumn<bool>("server");
        QTest::addColumn<bool>("library");
        QTest::addColumn<QString>("libraryResult");
        QTest::addColumn<bool>("vba");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("variant");
        QTest::addColumn<bool>("useaxauto");
        QTest::addColumn<QString>("routes");
        QTest::addColumn<bool>("transformed");
        // The in-host route: a server check, then the library's TransformActiveDesign.
        const QString inHost = "TestServer, RunDllFunc DorvikLib TransformActiveDesign";
        // A result of "1\r\n" counts as transformed; "0" or any other text fails without any other
        // route being tried.
        QTest::newRow("library says 1") << int(cpAutoCad) << 0.0 << true << true << "1\r\n" << false << "AutoCAD" << 0
                                        << true << inHost << true;
        QTest::newRow("library says 0: no other route")
            << int(cpAutoCad) << 0.0 << true << true << "0\r\n" << false << "AutoCAD" << 0 << true << inHost << false;
        QTest::newRow("library says something else")
            << int(cpAutoCad) << 0.0 << true << true << "yes\r\n" << false << "AutoCAD" << 0 << true << inHost << false;
        // Only a missing library file (Sent false) falls back to the walker after the in-host
        // attempt.
        QTest::newRow("no library file") << int(cpAutoCad) << 0.0 << true << false << "" << false << "AutoCAD" << 0
                                         << true << inHost + ", TransformDwg" << true;
        QTest::newRow("no server") << int(cpAutoCad) << 0.0 << false << true << "1" << false << "AutoCAD" << 0 << true
                                   << "TestServer, TransformDwg" << true;
        // The VBA macro is used only for "Bricscad" and for the cpIntelliCad platform except the
        // cvGstarCad2010 variant; the other rows with VBA preferred go to TransformDwg.
        QTest::newRow("VBA preferred, not BricsCAD") << int(cpAutoCad) << 0.0 << false << false << "" << true
                                                     << "AutoCAD" << 0 << true << "TestServer, TransformDwg" << true;
        QTest::newRow("VBA preferred, BricsCAD")
            << int(cpAutoCad) << 0.0 << false << false << "" << true << "Bricscad" << 0 << true
            << "TestServer, RunVbaMacro ThisDrawing.Transform (parameters)" << true;
        QTest::newRow("VBA on GstarCAD 2010") << int(cpIntelliCad) << 0.0 << false << false << "" << true << "GstarCAD"
                                              << int(cvGstarCad2010) << true << "TestServer, TransformDwg" << true;
        QTest::newRow("VBA on another IntelliCAD")
            << int(cpIntelliCad) << 0.0 << false << false << "" << true << "ProgeCAD" << 0 << true
            << "TestServer, RunVbaMacro ThisDrawing.Transform (parameters)" << true;
        // With MsVersion 8.11 neither TestServer nor the library is asked: the macro's first pass
        // runs, and without file A nothing is transformed.
        QTest::newRow("MicroStation 8: no library, macro without file A")
            << int(cpMicroStation8) << 8.11 << true << true << "1" << false << "MicroStation" << 0 << true
            << "DgnMacro first" << false;
        QTest::newRow("MicroStation 10, no library file")
            << int(cpMicroStation8) << 10.0 << true << false << "" << false << "MicroStation" << 0 << true
            << inHost + ", TransformDgn" << true;
        QTest::newRow("MicroStation 10, library") << int(cpMicroStation8) << 10.0 << true << true << "1" << false
                                                  << "MicroStation" << 0 << true << inHost << true;
        // The cpMicroStation7 platform checks the server, then runs only the macro's first pass,
        // which fails with no file A.
        QTest::newRow("MicroStation 95") << int(cpMicroStation7) << 0.0 << false << false << "" << false
                                         << "MicroStation" << 0 << true << "TestServer, DgnMacro first" << false;
        QTest::newRow("TurboCAD: no route") << int(cpTurboCad) << 0.0 << false << false << "" << false << "TurboCAD"
                                            << 0 << true << "TestServer" << false;
        // With UseAxAuto off, each of these rows stops after the server check, with no walker, VBA
        // or macro route.
        QTest::newRow("useaxauto off, walker") << int(cpAutoCad) << 0.0 << false << false << "" << false << "AutoCAD"
                                               << 0 << false << "TestServer" << false;
        QTest::newRow("useaxauto off, VBA") << int(cpAutoCad) << 0.0 << false << false << "" << true << "Bricscad" << 0
                                            << false << "TestServer" << false;
        QTest::newRow("useaxauto off, MicroStation 10") << int(cpMicroStation8) << 10.0 << false << false << "" << false
                                                        << "MicroStation" << 0 << false << "TestServer" << false;
    }

    void theRouteForEachPlatformAndSwitch()
    {
        QFETCH(int, platform);
        QFETCH(double, msVersion);
        QFETCH(bool, server);
        QFETCH(bool, library);
        QFETCH(QString, libraryResult);
        QFETCH(bool, vba);
        QFETCH(QString, name);
        QFETCH(int, variant);
        QFETCH(bool, useaxauto);
        QFETCH(QString, routes);
        QFETCH(bool, transformed);
        cad->platform = platform;
        cad->info.MsVersion = float(msVersion);
        cad->server = server;
        cad->dispatch = library;
        cad->libraryResult = libraryResult.toStdString();
        cad->info.UseVba = cad->info.PreferVba = vba;
        cad->info.AppName = name.toStdString();
        cad->info.VersionCode = variant;
        cad->info.UseAxAuto = useaxauto;
        QCOMPARE(form->TransformActiveDesign(), transformed);
        QCOMPARE(cad->Routes(), routes);
        // Every route, successful or not, opens the link first and closes it last.
        QCOMPARE(cad->calls.front(), std::string("OpenLink"));
        QCOMPARE(cad->calls.back(), std::string("CloseLink"));
        // The library's files and the VBA parameter file are gone afterwards.
        if (!cad->lastParam.empty()) {
            QVERIFY(!Exists(GetTempDir() + cad->lastParam));
            QVERIFY(!Exists(GetTempDir() + cad->lastParam + "_out"));
        }
        QVERIFY(!Exists(GetTempDir() + "Velmor_in.tmp"));
        QVERIFY(!Exists(GetTempDir() + "Velmor_in.tmp_out"));
    }

    // The VBA route counts only by the macro's answer: none, entities left,
    // or a walk stopped on its way, is a failed drawing whose text says so.
    void theVbaMacrosAnswerDecides_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("transformed");
        QTest::addColumn<QString>("error");
        // A first line of "1" is success and leaves the error empty. A first line of "0" takes the
        // next line as the count left unchanged, the one after as "kind=count" pairs joined by
        // ";", and a last line with text as the reason the macro stopped.
        QTest::newRow("transformed") << "1\r\n" << true << "";
        QTest::newRow("no answer") << "" << false
                                   << "Makro VBA ThisDrawing.Transform nie zapisało wyniku: nie wiadomo, które obiekty "
                                      "rysunku zmieniło.";
        QTest::newRow("stopped on its way") << "0\r\n3\r\nAcDbLine=3\r\n0\r\n\r\n\r\nthe point service did not answer\r\n"
                                            << false
                                            << "Obiekty pozostawione bez zmian: 3 (AcDbLine: 3)\rMakro VBA przerwało "
                                               "transformację: the point service did not answer";
        QTest::newRow("entities left") << "0\r\n2\r\nAcDbHatch=1;AcDbRegion=1\r\n" << false
                                       << "Obiekty pozostawione bez zmian: 2 (AcDbHatch: 1, AcDbRegion: 1)";
    }

    // The cpAutoCad platform named "Bricscad" with no server and VBA preferred takes the VBA
    // route.
    void theVbaMacrosAnswerDecides()
    {
        QFETCH(QString, answer);
        QFETCH(bool, transformed);
        QFETCH(QString, error);
        cad->platform = cpAutoCad;
        cad->server = false;
        cad->info.UseVba = cad->info.PreferVba = true;
        cad->info.AppName = "Bricscad";
        cad->info.VersionCode = 0;
        cad->info.UseAxAuto = true;
        cad->vbaAnswer = answer.toStdString();
        QCOMPARE(form->TransformActiveDesign(), transformed);
        QCOMPARE(QString::fromStdString(form->LastCadRunError), error);
        // The macro's answer file is removed after it is read, whatever it said.
        QVERIFY(!Exists(GetTempDir() + "Velmor_in.tmp_out"));
        cad->vbaAnswer = "1\r\n";
    }

    // The VBA macro gets the transformation for its record in lines 10 to
    // 12; a drawing that carries a record is never the macro's: the walker
    // finishes (or clears) it; one marked complete was moved whole by a run
    // cut off before it reported: no route, the record removed, its own
    // message; a record of another transformation refuses the run before
    // any route.
    void aDrawingWithARecordGoesToTheWalker_data()
    {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QString>("stage");
        QTest::addColumn<QString>("routes");
        QTest::addColumn<QString>("outcome");
        const QString walker = "TestServer, TransformDwg";
        QTest::newRow("none") << "" << "" << "TestServer, RunVbaMacro ThisDrawing.Transform (parameters)" << "done";
        QTest::newRow("this transformation under way") << "same" << "walking" << walker << "done";
        QTest::newRow("only the marks left to remove") << "same" << "clearing" << walker << "cut off";
        QTest::newRow("marked complete") << "same" << "complete" << "RemoveRecordedDrawingRun" << "cut off";
        QTest::newRow("another transformation under way") << "other" << "walking" << "" << "refused";
        QTest::newRow("another one's marks left to remove") << "other" << "clearing" << "" << "refused";
        QTest::newRow("another one marked complete") << "other" << "complete" << "" << "refused";
    }

    void aDrawingWithARecordGoesToTheWalker()
    {
        QFETCH(QString, record);
        QFETCH(QString, stage);
        QFETCH(QString, routes);
        QFETCH(QString, outcome);
        cad->platform = cpAutoCad;
        cad->info.UseVba = cad->info.PreferVba = true;
        cad->info.AppName = "Bricscad";
        cad->info.VersionCode = 0;
        // The key of the transformation set up, as the macro gets it.
        QVERIFY(form->TransformActiveDesign());
        QCOMPARE(cad->vbaRunLines.size(), size_t(3));
        QCOMPARE(cad->vbaRunLines[0], std::string("1992"));
        QCOMPARE(cad->vbaRunLines[1], std::string("2000/7"));
        const std::string key = cad->vbaRunLines[2];
        QVERIFY(!key.empty());
        // Clearing the calls leaves only the second run's calls for Routes().
        cad->calls.clear();
        if (!record.isEmpty()) {
            TDrawingRun run;
            run.Id = "interrupted";
            run.Source = "1992";
            run.Destination = "2000/8";
            // "same" reuses the key just read; "other" appends "0", so the keys differ while the
            // names stay "1992" and "2000/8".
            run.Key = record == "same" ? key : key + "0";
            run.Stage = stage == "complete"   ? TRunStage::Complete
                        : stage == "clearing" ? TRunStage::Clearing
                                              : TRunStage::Walking;
            cad->recorded = run;
        }
        // Only "done" returns true. A "clearing" record goes to the walker yet counts as cut off,
        // "complete" removes the record without any route, and "other" refuses before even
        // TestServer, leaving Routes() empty.
        QCOMPARE(form->TransformActiveDesign(), outcome == "done");
        QCOMPARE(cad->Routes(), routes);
        QCOMPARE(form->LastCadRunCutOff, outcome == "cut off");
        if (outcome == "refused")
            QVERIFY2(form->LastCadRunError.find("przerwano transformację z „1992” do „2000/8”") != std::string::npos,
                     form->LastCadRunError.c_str());
        if (outcome == "cut off")
            QVERIFY2(form->LastCadRunError.find("już z „1992” do „2000/8” w przebiegu, który przerwano") !=
                         std::string::npos,
                     form->LastCadRunError.c_str());
        cad->recorded.reset();
    }

    void theLibraryIsAskedWithItsParameterFile()
    {
        cad->server = cad->dispatch = true;
        std::string seen;
        // The parameter file is read inside the route, while it still exists; the window removes
        // it once the run ends.
        cad->duringRoute = [&] { seen = ReadAll(GetTempDir() + cad->lastParam); };
        cad->libraryResult = "1";
        QVERIFY(form->TransformActiveDesign());
        // The file must begin with "Transform\r\n" and carry the cancel marker's full path as a
        // whole line.
        QVERIFY2(seen.rfind("Transform\r\n", 0) == 0, seen.c_str());
        QVERIFY(seen.find("\r\n" + CancelMarker() + "\r\n") != std::string::npos);
    }

    void theInHostWait_data()
    {
        // steps are consumed one per dialog the window shows, and waits is the number of dialogs
        // expected.
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<bool>("transformed");
        QTest::addColumn<int>("waits");
        // "write": the result "1" comes while the window waits; "abort":
        // the user aborts, "abort, answer": and the library answers once it
        // sees the cancel marker; "kill": the CAD process ends; "fail": the
        // server could not call the library.
        QTest::newRow("the result comes") << QStringList{"write"} << true << 1;
        // Stopped at the marker, the drawing is only partly transformed; one
        // abort ends the run, answered or not.
        QTest::newRow("abort, the library stops and answers") << QStringList{"abort", "answer"} << false << 1;
        QTest::newRow("abort, the library does not answer") << QStringList{"abort"} << false << 1;
        QTest::newRow("the CAD process ends") << QStringList{"kill"} << false << 1;
        // No window: the window's own route transforms the drawing.
        QTest::newRow("the server cannot call the library") << QStringList{"fail"} << true << 0;
    }

    void theInHostWait()
    {
        QFETCH(QStringList, steps);
        QFETCH(bool, transformed);
        QFETCH(int, waits);
        // A "sleep 60" process stands for the live CAD process whose id the wait watches; "kill"
        // ends it in mid-wait.
        QProcess cadProcess;
        cadProcess.start("sleep", {"60"});
        QVERIFY(cadProcess.waitForStarted(10000));
        cad->cadPid = int(cadProcess.processId());
        cad->server = cad->dispatch = true;
        if (steps.first() == "fail")
            cad->serverFailure = "error: Library not loaded";
        // The unseen wait after an abort ends within a twentieth of its bound.
        SetWaitForFileSecond(50);
        int step = 0;
        bool markerSeen = false;
        // Every 5 ms this timer polls for the cancel marker; once it appears, it answers "0" as
        // the library would and stops. It starts only on an abort in a row that has "answer".
        QTimer library;
        library.setInterval(5);
        QObject::connect(&library, &QTimer::timeout, [&] {
            if (!Exists(CancelMarker()))
                return;
            markerSeen = true;
            std::ofstream(GetTempDir() + cad->lastParam + "_out") << "0\r\n";
            library.stop();
        });
        // "abort" returns mrAbort without showing the dialog. "write" writes "1\r\n" 20 ms later,
        // and "kill" ends the process; both then show the dialog, which must close by itself. Any
        // dialog still open after 20 s is closed with mrNone, and the checks that follow then
        // fail.
        SetModalResponder([&](QDialog& d) {
            const QString what = steps.value(step++);
            if (what == "abort") {
                if (steps.contains("answer"))
                    library.start();
                return int(mrAbort);
            }
            if (what == "write")
                QTimer::singleShot(20, [&] { std::ofstream(GetTempDir() + cad->lastParam + "_out") << "1\r\n"; });
            if (what == "kill")
                cadProcess.kill();
            // Bounded: a wait that does not end by itself fails the test.
            QTimer::singleShot(20000, &d, [&d] { d.done(mrNone); });
            return d.exec();
        });
        QCOMPARE(form->TransformActiveDesign(), transformed);
        // The wait bound is put back to 1000 for the tests that follow.
        SetWaitForFileSecond(1000);
        QCOMPARE(step, waits);
        QCOMPARE(markerSeen, steps.contains("answer"));
        // Only the "fail" row, where the server's failure file is written and no dialog appears,
        // falls back to one TransformDwg.
        QCOMPARE(cad->Count("TransformDwg"), steps.first() == "fail" ? 1 : 0);
        QVERIFY2(!Exists(CancelMarker()), "the marker the abort made is deleted after the wait");
        // The library's result and failure files are removed after every outcome.
        for (const char* end : {"_out", "_err"})
            QVERIFY(!Exists(GetTempDir() + cad->lastParam + end));
        cadProcess.kill();
        cadProcess.waitForFinished(10000);
    }

    void theMacroRouteGlobalOriginAndRasterReferences()
    {
        cad->platform = cpMicroStation8;
        cad->info.MsVersion = 8.11f;
        // File A's first line carries the offsets 1000 and 2000 that yield godx 899.5 and gody
        // 1800 against the new origin (100.5, 200); "637000 487000 3" is the point the second pass
        // must answer transformed.
        cad->fileA = "1000 2000 0\r\nE 17\r\n637000 487000 3\r\n0\r\n";
        TRasterReference ref;
        ref.OriginX = 637100;
        ref.OriginY = 487100;
        ref.OriginZ = 4;
        ref.ExtentX = 400;
        ref.ExtentY = 300;
        cad->refs = {ref};
        Check("CheckBoxMsSetGlobalOrigin", true);
        Check("CheckBoxProcessImages", true);
        Child<TValEdit>("ValEditMsGlobalOriginX")->SetValue(100.5);
        Child<TValEdit>("ValEditMsGlobalOriginY")->SetValue(200);
        double before = 0, beforeY = 0;
        // The set-up's result for north 487000, east 637000, kept to prove that fitting the
        // references leaves the transformation unchanged.
        QVERIFY(form->TransformPoint(487000, 637000, before, beforeY));
        QVERIFY(form->TransformActiveDesign());
        // The reference is set in batch mode after both macro passes, then the new global origin
        // is sent as "go=100.5,200".
        QCOMPARE(cad->Routes(), QString("DgnMacro first, DgnMacro second, BatchMode on, "
                                        "SetRasterReference 1, BatchMode off, SendCommand go=100.5,200"));
        const double godx = 1000 - 100.5, gody = 2000 - 200;
        const auto p = Transformed(637000, 487000);
        const std::string point = FloatToStrNoNegZero(p.first + godx, 6) + " " +
                                  FloatToStrNoNegZero(p.second + gody, 6) + " 3.000000";
        // answerB must begin with the source point in six decimals, then the transformed point
        // plus (899.5, 1800) with Z kept at 3, then "0.00000000".
        QVERIFY2(cad->answerB.find("637000.000000 487000.000000 3.000000\r\n" + point + "\r\n0.00000000\r\n") == 0, cad->answerB.c_str());
        // The reference took the offsets the macro route found.
        const auto origin = Transformed(637100, 487100);
        // The reference's origin is moved like a point and shifted by the same offsets, while
        // OriginZ 4 is kept.
        QVERIFY(std::fabs(cad->refs[0].OriginX - (origin.first + godx)) < 1e-6);
        QVERIFY(std::fabs(cad->refs[0].OriginY - (origin.second + gody)) < 1e-6);
        QCOMPARE(cad->refs[0].OriginZ, 4.0);
        // The set-up is the same after the references were fitted.
        double after = 0, afterY = 0;
        QVERIFY(form->TransformPoint(487000, 637000, after, afterY));
        QCOMPARE(after, before);
        QCOMPARE(afterY, beforeY);
    }

    // MicroStation 10: the raster references fitted after the walk are
    // counted in the record the walk marked complete, which stays through
    // them; a run cut off among them is finished by the next run of the
    // same transformation: only the references not counted are fitted, the
    // record is removed, and the report is its own, never success.
    void rasterReferencesAfterTheWalkAreCountedInItsRecord()
    {
        cad->platform = cpMicroStation8;
        cad->info.MsVersion = 10;
        TRasterReference ref;
        ref.OriginX = 637100;
        ref.OriginY = 487100;
        ref.ExtentX = 40;
        ref.ExtentY = 20;
        cad->refs = {ref, ref, ref};
        Check("CheckBoxProcessImages", true);
        bool cut = false;
        // The first walk plants a Complete record built from the walk's own run, standing for the
        // record the walk leaves. Once reference 1 is set, the next route call, the read of
        // reference 2, throws once.
        cad->duringRoute = [&] {
            if (cad->Count("TransformDgn") == 1 && !cad->recorded) {
                TDrawingRun walked = cad->walkRun;
                walked.Id = "walked";
                walked.Stage = TRunStage::Complete;
                cad->recorded = walked;
            }
            // The CAD program is gone when the second reference is asked.
            if (cad->Count("SetRasterReference 1") == 1 && !cut) {
                cut = true;
                throw EDorvikError("the CAD program went away");
            }
        };
        // The first run fails without being cut off, and its record stays Complete, counting the
        // one reference fitted.
        QVERIFY(!form->TransformActiveDesign());
        QVERIFY(!form->LastCadRunCutOff);
        QVERIFY(cad->recorded);
        QCOMPARE(cad->recorded->Stage, TRunStage::Complete);
        QCOMPARE(cad->recorded->Rasters, 1);

        cad->calls.clear();
        // The second run does no walk: it fits references 2 and 3 in batch mode, removes the
        // record and reports the cut-off text.
        QVERIFY(!form->TransformActiveDesign());
        QCOMPARE(cad->Routes(), QString("BatchMode on, SetRasterReference 2, SetRasterReference 3, BatchMode off, "
                                        "RemoveRecordedDrawingRun"));
        QVERIFY(form->LastCadRunCutOff);
        QVERIFY2(form->LastCadRunError.find("przetransformowano już z „1992” do „2000/7”") != std::string::npos,
                 form->LastCadRunError.c_str());
        QVERIFY(!cad->recorded);
        // Each reference fitted once: all three alike.
        QCOMPARE(cad->refs[0].OriginX, cad->refs[2].OriginX);
        QCOMPARE(cad->refs[1].OriginY, cad->refs[2].OriginY);
        QVERIFY(cad->refs[0].OriginX != ref.OriginX);
    }

    void aRouteThatRaisesRestoresWhatItChanged_data()
    {
        QTest::addColumn<int>("platform");
        QTest::addColumn<QString>("routes");
        // On cpAutoCad the cancel helper is started before the server check, and the first walk
        // raises.
        QTest::newRow("walker") << int(cpAutoCad) << "StartCancelHelper VelmorTrans_op.tmp VelmorTrans_br.tmp, "
                                                   "TestServer, TransformDwg";
        // On the cpMicroStation8 platform with version 10, the walk succeeds and the raise comes
        // while references are read in batch mode, yet BatchMode off is still recorded.
        QTest::newRow("raster references") << int(cpMicroStation8)
                                           << "TestServer, TransformDgn, BatchMode on, BatchMode off";
    }

    void aRouteThatRaisesRestoresWhatItChanged()
    {
        QFETCH(int, platform);
        QFETCH(QString, routes);
        cad->platform = platform;
        cad->info.MsVersion = 10;
        cad->refs = {TRasterReference{}};
        Check("CheckBoxProcessImages", true);
        bool operationMarker = false;
        // The hook notes whether the operation marker exists during the route, then throws once a
        // walk or batch mode has started.
        cad->duringRoute = [&] {
            operationMarker = Exists(OperationMarker());
            if (cad->Count("TransformDwg") + cad->Count("BatchMode on") > 0)
                throw EDorvikError("the CAD program went away");
        };
        form->BtnTransformCadNowClick();
        QCOMPARE(cad->Routes(), routes);
        // The operation marker exists during the route only on cpAutoCad, where the cancel helper
        // was started.
        QCOMPARE(operationMarker, platform == cpAutoCad);
        QVERIFY(!Exists(OperationMarker()));
        QVERIFY(!Exists(CancelMarker()));
        // Two messages arrive, the confirmation question before the run and the failure report,
        // whose second line is the raised text after "\r".
        QCOMPARE(messages.size(), 2);
        QCOMPARE(messages.last(), QString("Transformacja rysunku nie powiodła się\rthe CAD program went away"));
    }

    // A walk that returns false without raising gives the failure text alone, and on this platform
    // no cancel helper is started.
    void aDrawingItsRouteDidNotTransform()
    {
        cad->platform = cpMicroStation8;
        cad->info.MsVersion = 10;
        cad->walkResult = false;
        form->BtnTransformCadNowClick();
        QCOMPARE(cad->Count("StartCancelHelper VelmorTrans_op.tmp VelmorTrans_br.tmp"), 0);
        QCOMPARE(messages.last(), QString("Transformacja rysunku nie powiodła się"));
    }

    void aListOfFourCancelledDuringTheSecond()
    {
        Child<QRadioButton>("RadioButtonMultipleDGN")->setChecked(true);
        auto* list = Child<QTreeWidget>("ListViewDGN");
        list->clear();
        for (const char* n : {"a.dwg", "b.dwg", "c.dwg", "d.dwg"})
            TDorvikFrm::AddFileToList(list, scratch->path().toStdString() + "/" + n);
        // The fourth drawing's status "old" must survive, since the run is cut off before it is
        // reached.
        list->topLevelItem(3)->setText(1, "old");
        bool helperBeforeFirst = false, pressed = false;
        cad->startKarvex = true;
        // Records whether the helper was already up by the first route. During the second walk,
        // SIGUSR1 to the helper stands for pressing its button, and the hook waits up to 30 s for
        // the cancel marker it writes.
        cad->duringRoute = [&] {
            helperBeforeFirst = helperBeforeFirst || cad->karvexPid != 0;
            // The cancel helper's button, pressed while the second drawing runs.
            if (cad->Count("TransformDwg") == 2 && cad->karvexPid != 0) {
                ::kill(pid_t(cad->karvexPid), SIGUSR1);
                pressed = QTest::qWaitFor([&] { return Exists(CancelMarker()); }, 30000);
            }
        };
        form->BtnTransformCadNowClick();
        QVERIFY(helperBeforeFirst);
        QVERIFY(pressed);
        // The helper closes once the operation marker is gone.
        QVERIFY(cad->karvex.state() == QProcess::NotRunning || cad->karvex.waitForFinished(30000));
        QCOMPARE(list->topLevelItem(0)->text(1), QString("Gotowe"));
        QCOMPARE(list->topLevelItem(1)->text(1), QString("Przerwano transformację"));
        QCOMPARE(list->topLevelItem(2)->text(1), QString());
        QCOMPARE(list->topLevelItem(3)->text(1), QString("old"));
        // Only a and b are opened; only a is saved, since b was cut off mid-walk.
        QCOMPARE(cad->Count("OpenDrawing a.dwg") + cad->Count("OpenDrawing b.dwg"), 2);
        QCOMPARE(cad->Count("OpenDrawing c.dwg") + cad->Count("OpenDrawing d.dwg"), 0);
        QCOMPARE(cad->Count("SaveAndCloseDrawing a.dwg"), 1);
        QCOMPARE(cad->Count("SaveAndCloseDrawing b.dwg"), 0);
        // Three messages: the question, one about the list checked by its opening text, and the
        // final report.
        QCOMPARE(messages.size(), 3);
        QVERIFY(messages[1].startsWith("Lista zawiera przetransformowane pliki!"));
        // Cut off: the drawing under way is partly transformed, the list counts
        // every drawing this run did not save.
        QCOMPARE(messages.last(), QString("Przerwano transformację\r"
                                          "Rysunek jest przetransformowany tylko częściowo (zmienione obiekty: 0).\r"
                                          "Uruchom ponownie tę samą transformację, aby dokończyć transformację "
                                          "rysunku.\r"
                                          "Nie przetransformowano plików: 3 z 4\r"
                                          "b.dwg: Przerwano transformację\rc.dwg\rd.dwg"));
        QVERIFY(!Exists(CancelMarker()));
        QVERIFY(!Exists(OperationMarker()));
    }

    void aListWhoseSecondDrawingFails()
    {
        Child<QRadioButton>("RadioButtonMultipleDGN")->setChecked(true);
        auto* list = Child<QTreeWidget>("ListViewDGN");
        list->clear();
        for (const char* n : {"a.dwg", "b.dwg", "c.dwg", "d.dwg"})
            TDorvikFrm::AddFileToList(list, scratch->path().toStdString() + "/" + n);
        cad->unopenable = "c.dwg";
        // Only the second walk returns false; the hook sets walkResult before TransformDwg reads
        // it.
        cad->duringRoute = [&] { cad->walkResult = cad->Count("TransformDwg") != 2; };
        form->BtnTransformCadNowClick();
        QCOMPARE(list->topLevelItem(0)->text(1), QString("Gotowe"));
        QCOMPARE(list->topLevelItem(1)->text(1), QString("Transformacja rysunku nie powiodła się"));
        // Not opened: the drawing still active is not transformed again.
        QCOMPARE(list->topLevelItem(2)->text(1), QString("Transformacja rysunku nie powiodła się"));
        QCOMPARE(list->topLevelItem(3)->text(1), QString("Gotowe"));
        // The narrow status column's whole text is the item's tip.
        const QModelIndex failedStatus = list->model()->index(1, 1);
        QCOMPARE(failedStatus.data(Qt::ToolTipRole).toString(), list->topLevelItem(1)->text(1));
        // Three walks for a, b and d, since c never opens; only a and d are saved.
        QCOMPARE(cad->Count("TransformDwg"), 3);
        QCOMPARE(cad->Count("SaveAndCloseDrawing a.dwg") + cad->Count("SaveAndCloseDrawing d.dwg"), 2);
        QVERIFY(!cad->Routes().contains("SaveAndCloseDrawing b.dwg"));
        QCOMPARE(messages.last(), QString("Transformacja rysunku nie powiodła się\r"
                                          "Nie przetransformowano plików: 2 z 4\rb.dwg\rc.dwg"));
    }

    // A drawing of the list moved whole by a run cut off before it reported
    // is not moved again: saved without its record, its status and the
    // report its own message, never "Gotowe" or success.
    void aListDrawingMovedByARunCutOff()
    {
        Child<QRadioButton>("RadioButtonMultipleDGN")->setChecked(true);
        auto* list = Child<QTreeWidget>("ListViewDGN");
        list->clear();
        for (const char* n : {"a.dwg", "b.dwg"})
            TDorvikFrm::AddFileToList(list, scratch->path().toStdString() + "/" + n);
        // When b opens, a Complete record is planted, built from a's walk, so it matches the
        // current transformation's key.
        cad->onOpen = [&](const std::string& name) {
            if (name != "b.dwg")
                return;
            TDrawingRun walked = cad->walkRun;
            walked.Id = "walked";
            walked.Stage = TRunStage::Complete;
            cad->recorded = walked;
        };
        form->BtnTransformCadNowClick();
        QCOMPARE(list->topLevelItem(0)->text(1), QString("Gotowe"));
        const QString cutOff = list->topLevelItem(1)->text(1);
        QVERIFY2(cutOff.contains("przetransformowano już z „1992” do „2000/7”"), qPrintable(cutOff));
        // b is not walked again: its record is removed and it is saved, with the cut-off text as
        // its status and in the final report.
        QCOMPARE(cad->Count("TransformDwg"), 1);
        QCOMPARE(cad->Count("RemoveRecordedDrawingRun"), 1);
        QCOMPARE(cad->Count("SaveAndCloseDrawing b.dwg"), 1);
        QVERIFY(!cad->recorded);
        QVERIFY2(messages.last().contains("przetransformowano już z „1992” do „2000/7”"), qPrintable(messages.last()));
        cad->onOpen = nullptr;
    }

    // On the cpMicroStation8 platform with version 10, both drawings are walked, but no command is
    // sent and nothing is saved or closed, and the run reports completion.
    void aMicroStationListNeitherSavesNorCloses()
    {
        cad->platform = cpMicroStation8;
        cad->info.MsVersion = 10;
        Child<QRadioButton>("RadioButtonMultipleDGN")->setChecked(true);
        auto* list = Child<QTreeWidget>("ListViewDGN");
        list->clear();
        for (const char* n : {"a.dgn", "b.dgn"})
            TDorvikFrm::AddFileToList(list, scratch->path().toStdString() + "/" + n);
        form->BtnTransformCadNowClick();
        QCOMPARE(cad->Count("TransformDgn"), 2);
        QVERIFY(!cad->Routes().contains("SendCommand"));
        QVERIFY(!cad->Routes().contains("SaveAndCloseDrawing"));
        QCOMPARE(messages.last(), QString("Transformacja zakończona"));
    }

    void aSingleDrawingNamedInTheQuestion()
    {
        // The question names only the file name, "plan.dwg", taken from the full path.
        cad->activeDrawing = "/p/plan.dwg";
        bool runs = false;
        // The run flag is read inside the route, so it must already be set while a route runs.
        cad->duringRoute = [&] { runs = form->DrawingTransformationRuns; };
        form->BtnTransformCadNowClick();
        QVERIFY(runs);
        QVERIFY2(messages.value(0).contains("\rTransformowany rysunek: plan.dwg\r\rKontynuować?"),
                 qPrintable(messages.value(0)));
        QCOMPARE(messages.last(), QString("Transformacja zakończona"));
    }
};

// Generates main(), which creates the application and runs every private slot of TstCadRun in
// order, data-driven slots once per row.
QTEST_MAIN(TstCadRun)
#include "tst_cadrun.moc"
