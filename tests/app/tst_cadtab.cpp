// The CAD tab of the main window: the point service against a requester in
// a process of its own (which requests are answered, where the reply goes,
// what it holds), the parameter file, the point callback, the drawing list.
#include "ScratchFolders.h"
#include "app/DorvikMain.h"
#include "app/DorvikSession.h"
#include "app/TransformSetup.h"
#include "engine/Transform.h"
#include "cadlink/CadLink.h"
#include "cadlink/service/LibraryParamFile.h"
#include "cadlink/service/PointService.h"
#include "foundation/AppIniFile.h"
#include "foundation/MyUtls.h"
#include "foundation/NvLang.h"
#include "foundation/gui/DialogSeam.h"
#include "platform/Session.h"
#include "platform/WindowMessages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QTreeWidget>
#include <QProcess>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <charconv>
#include <filesystem>
#include <memory>

namespace fs = std::filesystem;

namespace {

std::string Text(double v)
{
    char buf[64];
    // std::to_chars without a format gives the shortest text that reads back to the same double,
    // for example 5560123.25 stays "5560123.25" and 1e300 becomes "1e+300"; the buffer gets no
    // terminating zero, so the string is built from the range up to r.ptr.
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// A CAD link that is connected to a platform and does nothing else.
class TPlatformOnly : public TCadLinkCalls {
public:
    // The tests set this before installing the object; the drawing list's filters follow it.
    int platform = cpAutoCad;
    void EnsureConnected() override {}
    int Platform() const override { return platform; }
    // Every call reports 0 and leaves its outputs unchanged.
    int GetPoint(const std::string&, double&, double&, double&) override { return 0; }
    int GetRectangle(const std::string&, double&, double&, double&, double&) override { return 0; }
    int ZoomToPoint(const std::string&, double, double, double) override { return 0; }
    void ExportCadSelection(std::string&) override {}
};

} // namespace

// All slots share one form and one session made in initTestCase, so a slot that changes shared
// state, such as DrawingTransformationRuns, sets it back before comparing.
class TstCadTab : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> scratch;
    std::unique_ptr<TDorvikFrm> form;
    std::unique_ptr<TDorvikSession> session;

    // Runs the peer while the loop turns; its one output line.
    QString Ask(const QStringList& args, QProcess* running = nullptr)
    {
        QProcess own;
        // With a process already running, Ask only waits for it and reads what it printed;
        // otherwise it starts a new peer with args.
        QProcess& p = running ? *running : own;
        if (!running)
            p.start(POINTSERVICE_PEER, args);
        // For a process that is already running, waitForStarted returns true at once.
        if (!p.waitForStarted(10000))
            return "not started";
        // The spy is created before the state check, so a finish between the two is still
        // recorded; a peer that has already stopped skips the wait.
        QSignalSpy finished(&p, &QProcess::finished);
        // The 30 s bound turns a peer that never ends into the text "still running" instead of
        // stalling the suite.
        if (p.state() != QProcess::NotRunning && !finished.wait(30000))
            return "still running";
        // A failing peer yields "exit N", which shows up in the QCOMPARE message in place of its
        // output.
        if (p.exitCode() != 0)
            return "exit " + QString::number(p.exitCode());
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }

    // Formats the same way as Text, so the coordinates sent to the peer and the ones expected back
    // are spelled alike.
    static QString Q(double v) { return QString::fromStdString(Text(v)); }

private slots:
    void initTestCase()
    {
        scratch = std::make_unique<QTemporaryDir>();
        QVERIFY(scratch->isValid());
        PointFoldersAt(scratch->path().toUtf8());
        const std::string binDir = scratch->path().toStdString() + "/bin/";
        fs::create_directories(binDir + "Transf");
        // proj.txt is copied into the bin/Transf folder of the scratch tree, beside the program
        // path set below.
        fs::copy_file(std::string(DORVIK_BIN_DIR) + "/Transf/proj.txt", binDir + "Transf/proj.txt");
        AppIniFileStartup();
        // After the start-up, which takes the running executable's folder.
        SetProgramPath(binDir + "Dorvik");
        NvLangStartup();
        TransformStartup();
        DorvikMainStartup();
        form = std::make_unique<TDorvikFrm>();
        session = std::make_unique<TDorvikSession>(form.get());
        QVERIFY(session->Handle() != 0);
        // Picks the projection transform between the "1992" and "2000/7" systems, then runs the
        // change handler and ControlsUpdate so the setup check sees the choice.
        form->findChild<QRadioButton*>("RadioButtonTtProj")->setChecked(true);
        auto* c1 = form->findChild<QComboBox*>("ComboBoxProj1");
        auto* c2 = form->findChild<QComboBox*>("ComboBoxProj2");
        c1->setCurrentIndex(c1->findText("1992"));
        c2->setCurrentIndex(c2->findText("2000/7"));
        form->ComboBoxProj1Change();
        form->ControlsUpdate();
        QVERIFY(form->CheckTransformSetup());
        // The point service answers only while this flag is set (see answersOnlyDuringARun).
        form->DrawingTransformationRuns = true;
    }

    void cleanupTestCase()
    {
        // The session was built on the form, so it is released first; the shutdowns then run in
        // the reverse order of the start-ups.
        session.reset();
        form.reset();
        SessionShutdown();
        DorvikMainShutdown();
        TransformShutdown();
        NvLangShutdown();
        AppIniFileShutdown();
    }

    void answersEveryRequestOnceWithThePointRoutinesResult()
    {
        const double x = 5560123.25, y = 7450321.5;
        double xw = 0, yw = 0;
        // The reference answer comes from the form's own transform; the peer sends code 1 with
        // size 25, the accepted single-point request.
        QVERIFY(form->TransformPoint(x, y, xw, yw));
        QCOMPARE(Ask({"1", "25", Q(x), Q(y)}), "result 1 replies 1 " + Q(xw) + " " + Q(yw));
    }

    void ignoresWhatIsNotARequest_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("data code 2") << QStringList{"2", "25", "5560000", "7450000"};
        // Sizes 19 and 21 sit on either side of the accepted 25.
        QTest::newRow("19 bytes") << QStringList{"1", "19", "5560000", "7450000"};
        // A 32-bit sender names its window in 4 bytes: ours do not fit, so
        // nothing beyond them is read and nobody is answered.
        QTest::newRow("21 bytes") << QStringList{"1", "21", "5560000", "7450000"};
    }

    void ignoresWhatIsNotARequest()
    {
        QFETCH(QStringList, args);
        // No reply reached the peer, so it reports result 0, no replies and "-" for the point.
        QCOMPARE(Ask(args), QString("result 0 replies 0 -"));
    }

    void answersAManyPointRequestOnlyWhenItIsWhole_data()
    {
        // Points in the request, its count field, its size (0: as encoded),
        // the point (a second call's, "far" one that cannot be transformed).
        QTest::addColumn<QString>("batch");
        QTest::addColumn<QString>("size");
        QTest::addColumn<bool>("far");
        QTest::addColumn<bool>("answered");
        QTest::newRow("3 points") << "batch:3" << "0" << false << true;
        QTest::newRow("the bound") << "batch:" + QString::number(PointBatchMax) << "0" << false << true;
        // The far point, 1e300, makes TransformPoint fail, so each point must come back as "-".
        QTest::newRow("untransformable ones") << "batch:2" << "0" << true << true;
        QTest::newRow("over the bound") << "batch:" + QString::number(PointBatchMax + 1) << "0" << false << false;
        QTest::newRow("no points") << "batch:1:0" << "0" << false << false;
        QTest::newRow("count above the points") << "batch:2:3" << "0" << false << false;
        QTest::newRow("count below the points") << "batch:3:2" << "0" << false << false;
        // 44 bytes is the whole size of a two-point request, and 12 is the size of the header
        // alone.
        QTest::newRow("a byte short") << "batch:2" << "43" << false << false;
        QTest::newRow("a byte over") << "batch:2" << "45" << false << false;
        QTest::newRow("header only") << "batch:1:1" << "12" << false << false;
    }

    void answersAManyPointRequestOnlyWhenItIsWhole()
    {
        QFETCH(QString, batch);
        QFETCH(QString, size);
        QFETCH(bool, far);
        QFETCH(bool, answered);
        // far uses 1e300, which the transform cannot handle.
        const double x = far ? 1e300 : 5560123.25, y = far ? 1e300 : 7450321.5;
        double xw = 0, yw = 0;
        QCOMPARE(form->TransformPoint(x, y, xw, yw), !far);
        const int points = batch.section(':', 1, 1).toInt();
        const int answeredBefore = form->PointServiceAnswered, failedBefore = form->PointServiceFailures;
        const QString out = Ask({QString::number(PointBatchServiceCode), size, Q(x), Q(y), "0", batch});
        if (!answered) {
            QCOMPARE(out, QString("result 0 replies 0 -"));
            // A rejected request moves neither the answered counter nor the failure counter.
            QCOMPARE(form->PointServiceAnswered + form->PointServiceFailures, answeredBefore + failedBefore);
            return;
        }
        QStringList each;
        for (int k = 0; k < points; ++k)
            each << (far ? QString("-") : Q(xw) + " " + Q(yw));
        QCOMPARE(out, "result 1 replies 1 " + each.join(' '));
        // The form counts per point: failures for far rows, answered points for the others.
        QCOMPARE(far ? form->PointServiceFailures - failedBefore : form->PointServiceAnswered - answeredBefore, points);
    }

    void answersOnlyDuringARun()
    {
        form->DrawingTransformationRuns = false;
        const QString out = Ask({"1", "25", "5560000", "7450000"});
        // The flag is set back before the QCOMPARE, because a failing compare returns from the
        // slot and would leave the service off for later slots.
        form->DrawingTransformationRuns = true;
        QCOMPARE(out, QString("result 0 replies 0 -"));
    }

    void repliesToNoWindowOfAnotherProcess()
    {
        int received = 0;
        // The handler counts every WM_COPYDATA this window gets, so any reply sent to it would
        // show up in received.
        const TWindowHandle other = CreateSessionWindow("TOtherReply", "", [&](TWindowHandle, const TWindowMessage& m) {
            received += m.msg == WM_COPYDATA;
            return std::intptr_t(1);
        }, false);
        QVERIFY(other != 0);
        // The window's handle is passed to the peer as the place to reply.
        const QString out = Ask({"1", "25", "5560000", "7450000", QString::number(other)});
        // The window is destroyed before the compares, so it is gone even if one of them fails.
        DestroySessionWindow(other);
        QCOMPARE(out, QString("result 0 replies 0 -"));
        QCOMPARE(received, 0);
    }

    void aPointThatCannotBeTransformedIsAnsweredAsAFailure()
    {
        double xw = 1, yw = 1;
        QVERIFY(!form->TransformPoint(1e300, 1e300, xw, yw));
        // A point the transform rejects is still answered, with "-" in place of coordinates.
        QCOMPARE(Ask({"1", "25", "1e300", "1e300"}), QString("result 1 replies 1 -"));
    }

    void theWalkersCallbackRaisesForAPointItCannotTransform()
    {
        double xw = 0, yw = 0, cx = 1, cy = 1;
        QVERIFY(form->TransformPoint(5560000, 7450000, xw, yw));
        // For a point it can transform, the callback must give the same result as TransformPoint.
        TransformPointCallback(5560000, 7450000, cx, cy);
        QCOMPARE(cx, xw);
        QCOMPARE(cy, yw);
        QVERIFY_THROWS_EXCEPTION(EPointNotTransformed, TransformPointCallback(1e300, 1e300, cx, cy));
    }

    void theParameterFileOfARunWithEveryOption()
    {
        // Turns on all five drawing options, so every flag in the file must read back as true.
        for (const char* name : {"CheckBoxProcessXrefs", "CheckBoxProcessImages", "CheckBoxNoRotateUnrotatedText",
                                 "CheckBoxNoRotateUnrotatedSymbol", "CheckBoxNoScaleSymbol"})
            form->findChild<QCheckBox*>(name)->setChecked(true);
        CancelMarkerPath = GetTempDir() + "VelmorTrans_br.tmp";
        // Written by name only; the read below finds it under GetTempDir().
        form->WriteLibraryParamFile("params.tmp");
        const TLibraryParams p = ReadLibraryParamFile(GetTempDir() + "params.tmp");
        // The reply target recorded in the file is the session's window.
        QCOMPARE(p.TargetWindow, session->Handle());
        QCOMPARE(p.CancelFile, CancelMarkerPath);
        QVERIFY(p.ProcessXrefs && p.ProcessImages && p.NoRotateUnrotatedText && p.NoRotateUnrotatedSymbol &&
                p.NoScaleSymbol);
        QCOMPARE(p.ProgressText, std::string("Trwa transformacja rysunku"));
    }

    void theDrawingListTakesEveryChosenFileWithThePlatformsFilter_data()
    {
        QTest::addColumn<int>("platform");
        QTest::addColumn<QString>("firstFilter");
        QTest::addColumn<int>("filterCount");
        QTest::newRow("MicroStation") << int(cpMicroStation8) << "DGN,RDL" << 2;
        // Each row expects filterCount filters, with the platform's own filter first and
        // "Wszystkie pliki" last (for TurboCAD it is the only one).
        QTest::newRow("AutoCAD") << int(cpAutoCad) << "DWG" << 2;
        QTest::newRow("TurboCAD") << int(cpTurboCad) << "Wszystkie pliki" << 1;
    }

    void theDrawingListTakesEveryChosenFileWithThePlatformsFilter()
    {
        QFETCH(int, platform);
        QFETCH(QString, firstFilter);
        QFETCH(int, filterCount);
        const QString dir = scratch->path() + "/list";
        QVERIFY(QDir().mkpath(dir));
        for (const char* n : {"a.dwg", "b.txt", "c.dgn"})
            QFile(dir + "/" + n).open(QIODevice::WriteOnly);
        QStringList filters;
        // Any dialog other than a file dialog is rejected; the file dialog records its filters, is
        // pointed at dir, gets all three files in the quoted multi-file form and is accepted.
        SetModalResponder([&](QDialog& d) {
            auto* dialog = qobject_cast<QFileDialog*>(&d);
            if (!dialog)
                return int(QDialog::Rejected);
            filters = dialog->nameFilters();
            dialog->setDirectory(dir);
            dialog->selectFile("\"a.dwg\" \"b.txt\" \"c.dgn\"");
            return int(QDialog::Accepted);
        });
        TPlatformOnly cad;
        cad.platform = platform;
        // The object lives on the stack, so it is uninstalled right after the click to keep later
        // code from reaching it.
        SetCadLinkCalls(&cad);
        form->BtnAddFilesCADClick();
        SetCadLinkCalls(nullptr);
        SetModalResponder(nullptr);
        QCOMPARE(filters.size(), filterCount);
        QVERIFY2(filters.value(0).startsWith(firstFilter), qPrintable(filters.value(0)));
        QVERIFY(filters.last().startsWith("Wszystkie pliki"));
        auto* list = form->findChild<QTreeWidget*>("ListViewDGN");
        // All three chosen files are listed, the .txt as well, whatever the filter.
        QCOMPARE(list->topLevelItemCount(), 3);
        QCOMPARE(list->topLevelItem(1)->text(0), QString("b.txt"));
        // Column 0 holds the file name, column 2 its full path.
        QCOMPARE(list->topLevelItem(1)->text(2), dir + "/b.txt");

        // Selecting the first item and inverting leaves the other two selected, so deleting the
        // selection keeps only a.dwg.
        list->topLevelItem(0)->setSelected(true);
        form->MenuItemDgnInvertSelectionClick();
        form->MenuItemDgnDeleteSelectedClick();
        QCOMPARE(list->topLevelItemCount(), 1);
        QCOMPARE(list->topLevelItem(0)->text(0), QString("a.dwg"));
        form->BtnClearFilesCADClick();
        QCOMPARE(list->topLevelItemCount(), 0);
    }

    void aHungReplyWindowIsGivenUp()
    {
        QProcess p;
        // The "hang" argument makes the peer's reply window stop answering.
        p.start(POINTSERVICE_PEER, {"1", "25", "5560000", "7450000", "0", "hang"});
        QVERIFY(p.waitForStarted(10000));
        // The service gives up the reply while the loop turns; only then is
        // the peer let go.
        QTRY_VERIFY_WITH_TIMEOUT(p.canReadLine() || p.state() == QProcess::NotRunning, 30000);
        // The peer reports "hung" on one line while the service's reply to it is still pending.
        QCOMPARE(p.readLine().trimmed(), QByteArray("hung"));
        p.closeWriteChannel();
        // The peer finishes with result 0, yet one reply counted.
        QVERIFY2(Ask({}, &p).startsWith("result 0 replies 1 "), "the late reply's send is not failed");
    }
};

QTEST_MAIN(TstCadTab)
#include "tst_cadtab.moc"
