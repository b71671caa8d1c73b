// The window's CAD calls when the CAD program does not answer. Start! of
// the CAD tab: one check before the question, the link's one not-running
// dialog, and nothing more (no question, no error, nothing sent). Every CAD
// call of the window: "Zakończ" in the not-running dialog ends the call
// there, with no second detection, dialog or message. The simulated CAD
// program is a process of its own (cadhost --serve).
#include "ScratchFolders.h"
#include "app/DorvikMain.h"
#include "app/DorvikSession.h"
#include "app/TransformSetup.h"
#include "cadlink/gui/CadForms.h"
#include "cadlink/link/CadConnect.h"
#include "cadlink/link/CadFirstConnection.h"
#include "cadlink/link/CadLinkState.h"
#include "cadlink/link/CadSeams.h"
#include "engine/Transform.h"
#include "foundation/AppIniFile.h"
#include "foundation/NvLang.h"
#include "foundation/gui/DialogSeam.h"
#include "foundation/gui/NvGrid.h"
#include "foundation/gui/Wait.h"
#include "platform/Session.h"
#include "tests/support/FaultProfile.h"
#include "tests/support/JournalCount.h"
#include "tests/support/ServedCadhost.h"

#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include <poll.h>
#include <signal.h>

namespace fs = std::filesystem;

class TstCadGone : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> scratch;
    std::unique_ptr<TDorvikFrm> form;
    std::unique_ptr<TDorvikSession> session;
    QStringList messages;
    int detections = 0, notRunning = 0;
    // How the modal windows are answered: the detection window by running
    // its candidates (or by its own button, then the choice of AutoCAD),
    // the not-running dialog by "Zakończ"; any other window is recorded.
    bool chooseInDetection = false, quitNotRunning = false;
    int choices = 0;
    QStringList otherWindows;

    std::string Path(const std::string& name) const { return scratch->path().toStdString() + "/" + name; }

    // The link reaches an AutoCAD (cadhost on an empty drawing), which then
    // ends: the state the link keeps of a program that has gone.
    void ConnectToAnAutoCadThatEnds()
    {
        const std::string drawing = Path("empty.json");
        std::ofstream(drawing) << "{\"format\": \"cadhost-drawing\", \"version\": 1, \"dxfVersion\": \"AC1015\", "
                                  "\"entities\": [], \"blocks\": []}";
        TServedCadhost cad;
        QVERIFY(cad.Start({"--profile", "acad2018", "--drawing", drawing}));
        vmState.Platform = cpAutoCad;
        if (vmInitialize())
            vmCloseLink();
        QVERIFY(vmState.Connected);
        QCOMPARE(cad.Stop(), 0);
    }

    // One row per CAD call of the window, named by its control (a button or
    // a menu item); "chosen" and "given" leave AutoCAD as the platform.
    static void CallRows(const QString& how)
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("control");
        const char* controls[] = {"BtnTransformCadNow",
                                  "BtnAddFilesCAD",
                                  "ButtonGetPoint",
                                  "ButtonZoomToPoint",
                                  "ButtonFindPointByClicking",
                                  "MenuItemTblSelectByRectOnDrawing",
                                  "MenuItemTblGetCPfromDesign",
                                  "ButtonGetPoint2",
                                  "ButtonZoomToPoint2",
                                  "MenuItemRecognizeProjByDrawing"};
        // An ended program is forgotten, then looked for as when none ran:
        // a few calls show it (each row starts a program).
        const QStringList afterAnEnd = {"BtnTransformCadNow", "ButtonGetPoint", "MenuItemRecognizeProjByDrawing"};
        for (const char* c : controls) {
            // With a platform known, adding files asks nothing of the CAD.
            if (how == "given" && QLatin1String(c) == "BtnAddFilesCAD")
                continue;
            if (how == "ended" && !afterAnEnd.contains(c))
                continue;
            QTest::newRow(c) << how << QString(c);
        }
    }

    // "Zakończ" in the not-running dialog ends the call: one dialog, at most
    // one detection, no other window and no message.
    void QuitEndsTheCall()
    {
        QFETCH(QString, how);
        QFETCH(QString, control);
        CadLinkShutdown();
        CadLinkStartup();
        if (how == "ended") {
            ConnectToAnAutoCadThatEnds();
            if (QTest::currentTestFailed())
                return;
        } else if (how == "given") {
            vmState.Platform = cpAutoCad;
        }
        // Something to zoom to in the grid and the calculator.
        auto* grid = form->findChild<TNvGrid*>("CalGrd");
        grid->SetCells(cpColXp, 1, "5000000");
        grid->SetCells(cpColYp, 1, "7000000");
        grid->Data().SelectCell(cpColXp, 1);
        form->findChild<QLineEdit*>("EditXw")->setText("5000000");
        form->findChild<QLineEdit*>("EditYw")->setText("7000000");
        messages.clear();
        otherWindows.clear();
        detections = notRunning = choices = 0;
        const bool chosen = how == "chosen";
        chooseInDetection = chosen;
        quitNotRunning = true;
        if (auto* b = form->findChild<QAbstractButton*>(control))
            b->click();
        else if (auto* a = form->findChild<QAction*>(control))
            a->trigger();
        else
            QFAIL("no such control");
        chooseInDetection = quitNotRunning = false;
        QVERIFY2(messages.isEmpty(), qPrintable("no message: " + messages.join(" | ")));
        QVERIFY2(otherWindows.isEmpty(), qPrintable("no other window: " + otherWindows.join(" | ")));
        QCOMPARE(notRunning, 1);
        QCOMPARE(detections, how == "given" ? 0 : 1);
        QCOMPARE(choices, chosen ? 1 : 0);
        QCOMPARE(vmState.Platform, chosen || how == "given" ? int(cpAutoCad) : int(cpNone));
        QVERIFY(!vmState.Linked);
        // The next call is the user's own again: it detects afresh.
        QTRY_VERIFY(!vmState.CallEndedByUser);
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
        form->findChild<QRadioButton*>("RadioButtonSingleDGN")->setChecked(true);
        // The link's pauses end at once; the silent waits are short.
        SetCadSleeper([](int) {});
        SetWaitForFileSecond(50);
        SetMessageResponder([this](const TMessageRequest& r) {
            messages << r.text;
            return int(mrYes);
        });
        // The detection window runs its candidates until it closes.
        SetModalResponder([this](QDialog& d) {
            if (auto* f = qobject_cast<TVelmordetectFrm*>(&d)) {
                ++detections;
                if (chooseInDetection)
                    f->findChild<QPushButton*>("BitBtn1")->click();
                for (int n = 0; n < 100 && !f->Closed(); ++n)
                    f->Timer1Timer();
                return int(mrOk);
            }
            if (qobject_cast<TVelmorselectFrm*>(&d)) {
                ++choices;
                auto* list = d.findChild<QListWidget*>("ListBox1");
                const auto found = list->findItems("AutoCAD/BricsCAD", Qt::MatchExactly);
                if (found.isEmpty())
                    return int(mrCancel);
                list->setCurrentItem(found.first());
                d.findChild<QPushButton*>("BitBtn1")->click();
                return d.result();
            }
            if (qobject_cast<TVelmorrunerrFrm*>(&d)) {
                ++notRunning;
                if (!quitNotRunning)
                    return int(mrCancel);
                d.findChild<QPushButton*>("BitBtn1")->click();
                return d.result();
            }
            otherWindows << d.metaObject()->className();
            return int(mrCancel);
        });
    }

    void cleanupTestCase()
    {
        SetModalResponder(nullptr);
        SetMessageResponder(nullptr);
        SetCadSleeper({});
        SetWaitForFileSecond(1000);
        session.reset();
        form.reset();
        CadLinkShutdown();
        SessionShutdown();
        DorvikMainShutdown();
        TransformShutdown();
        NvLangShutdown();
        AppIniFileShutdown();
    }

    void startWithTheProgramGone_data()
    {
        QTest::addColumn<bool>("connectedBefore");
        QTest::addColumn<int>("detectionsWanted");
        QTest::addColumn<int>("platformAfter");
        // The program the link was attached to has ended: it is looked
        // for afresh, and none is found.
        QTest::newRow("ended after the first connection") << true << 1 << int(cpNone);
        // The platform was given (as by "/cad:12"), its program never answered.
        QTest::newRow("given, never reached") << false << 0 << int(cpAutoCad);
    }

    void startWithTheProgramGone()
    {
        QFETCH(bool, connectedBefore);
        QFETCH(int, detectionsWanted);
        QFETCH(int, platformAfter);
        CadLinkShutdown();
        CadLinkStartup();
        if (connectedBefore) {
            ConnectToAnAutoCadThatEnds();
            if (QTest::currentTestFailed())
                return;
        } else {
            vmState.Platform = cpAutoCad;
        }
        messages.clear();
        detections = notRunning = 0;
        form->BtnTransformCadNowClick();
        QVERIFY2(messages.isEmpty(), qPrintable("no question and no error: " + messages.join(" | ")));
        QCOMPARE(notRunning, 1);
        QCOMPARE(detections, detectionsWanted);
        QCOMPARE(vmState.Platform, platformAfter);
        QVERIFY(!vmState.Linked);
        QVERIFY(!form->DrawingTransformationRuns);
    }

    // The program ends while the run reads the drawing's record, before
    // the in-host request: its journal line of the check stalls it, where it
    // is stopped and killed. The run ends with one message and looks for no
    // other program or route.
    void endsDuringTheRecordCheck()
    {
        CadLinkShutdown();
        CadLinkStartup();
        const std::string drawing = Path("record-check.json"), journal = Path("record-check.jsonl");
        std::ofstream(drawing) << "{\"format\": \"cadhost-drawing\", \"version\": 1, \"dxfVersion\": \"AC1015\", "
                                  "\"entities\": [{\"type\": \"POINT\", \"points\": [[637000, 487000, 0]]}], "
                                  "\"blocks\": []}";
        TServedCadhost cad;
        QVERIFY(cad.Start({"--profile",
                           ProfileWithFaults("acad2018", "Dictionaries.Item:call=late 1", Path("record-check.ini")),
                           "--drawing", drawing, "--journal", journal}));
        vmState.Platform = cpAutoCad;
        const pid_t pid = cad.Pid();
        std::atomic<bool> killed {false}, over {false};
        std::thread watch([&] {
            TJournalCount check(journal, "\"fault\":\"late\"");
            while (!over && check.Count() == 0)
                ::poll(nullptr, 0, 1);
            if (check.Count() > 0) {
                ::kill(pid, SIGSTOP);
                killed = ::kill(pid, SIGKILL) == 0;
            }
        });
        messages.clear();
        otherWindows.clear();
        detections = notRunning = 0;
        form->BtnTransformCadNowClick();
        over = true;
        watch.join();
        cad.Kill();
        QVERIFY2(killed, "the run never reached the record check");
        QVERIFY2(otherWindows.isEmpty(), qPrintable("no other window: " + otherWindows.join(" | ")));
        QCOMPARE(notRunning, 0);
        QCOMPARE(detections, 0);
        // The question, then the run's one message.
        QCOMPARE(messages.size(), 2);
        QVERIFY2(messages[1].contains("Program CAD zakończył działanie"), qPrintable(messages[1]));
        QVERIFY2(!messages[1].contains("Transformacja zakończona"), qPrintable(messages[1]));
        QVERIFY(!form->DrawingTransformationRuns);
    }

    // No CAD program runs: the detection finds none.
    void quitWhenNoneRuns_data() { CallRows("none running"); }
    void quitWhenNoneRuns() { QuitEndsTheCall(); }
    // The program the link was attached to has ended.
    void quitWhenTheProgramEnded_data() { CallRows("ended"); }
    void quitWhenTheProgramEnded() { QuitEndsTheCall(); }
    // The user stops the detection and chooses AutoCAD, which does not run.
    void quitAfterChoosingAPlatform_data() { CallRows("chosen"); }
    void quitAfterChoosingAPlatform() { QuitEndsTheCall(); }
    // The platform was given (as by "/cad:12"), its program never answered.
    void quitWhenTheGivenProgramDoesNotAnswer_data() { CallRows("given"); }
    void quitWhenTheGivenProgramDoesNotAnswer() { QuitEndsTheCall(); }
};

QTEST_MAIN(TstCadGone)
#include "tst_cadgone.moc"
