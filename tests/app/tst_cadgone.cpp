// Start! of the CAD tab when the CAD program does not answer: one check
// before the question, the link's one not-running dialog, and nothing more
// (no question, no error, nothing sent). The simulated CAD program is a
// process of its own (cadhost --serve).
#include "ScratchFolders.h"
#include "app/DorvikMain.h"
#include "app/DorvikSession.h"
#include "cadlink/CadConnect.h"
#include "cadlink/CadFirstConnection.h"
#include "cadlink/CadForms.h"
#include "cadlink/CadLinkState.h"
#include "cadlink/CadSeams.h"
#include "engine/Transform.h"
#include "foundation/AppIniFile.h"
#include "foundation/NvLang.h"
#include "foundation/gui/DialogSeam.h"
#include "foundation/gui/Wait.h"
#include "platform/Session.h"
#include "tests/support/ServedCadhost.h"

#include <QComboBox>
#include <QDialog>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QtTest>

#include <filesystem>
#include <fstream>
#include <memory>

namespace fs = std::filesystem;

class TstCadGone : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> scratch;
    std::unique_ptr<TDorvikFrm> form;
    std::unique_ptr<TDorvikSession> session;
    QStringList messages;
    int detections = 0, notRunning = 0;

    std::string Path(const std::string& name) const { return scratch->path().toStdString() + "/" + name; }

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
                for (int n = 0; n < 100 && !f->Closed(); ++n)
                    f->Timer1Timer();
                return int(mrOk);
            }
            if (qobject_cast<TVelmorrunerrFrm*>(&d))
                ++notRunning;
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
};

QTEST_MAIN(TstCadGone)
#include "tst_cadgone.moc"
