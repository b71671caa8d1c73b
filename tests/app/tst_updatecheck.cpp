// The update check from the main window against a local server that
// accepts connections and never answers: the window keeps working, the
// check on demand shows that it runs and can be given up, and closing the
// window never waits for the quiet check.
#include "ScratchFolders.h"
#include "app/DorvikMain.h"
#include "app/ProgramStartup.h"
#include "app/TransformSetup.h"
#include "app/Updates.h"
#include "engine/ProjList.h"
#include "foundation/AppIniFile.h"
#include "foundation/Download.h"
#include "foundation/IniFile.h"
#include "foundation/MyUtls.h"
#include "foundation/NvLang.h"
#include "foundation/gui/DialogSeam.h"
#include "foundation/gui/ValEdit.h"
#include "platform/Internet.h"
#include "tests/support/FindControl.h"

#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace {

// Takes every connection on 127.0.0.1 and holds it without a byte back.
class TSilentServer {
public:
    TSilentServer()
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || ::listen(listener_, 16) != 0)
            qFatal("silent server cannot listen");
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~TSilentServer()
    {
        for (int c : held_)
            ::close(c);
        ::close(listener_);
    }
    std::string Root() const { return "http://127.0.0.1:" + std::to_string(port_) + "/upd"; }

    // Accepts what is waiting; the number of connections taken so far.
    int Connections()
    {
        pollfd waiting{listener_, POLLIN, 0};
        while (::poll(&waiting, 1, 0) > 0) {
            const int c = ::accept(listener_, nullptr, nullptr);
            if (c < 0)
                break;
            held_.push_back(c);
        }
        return static_cast<int>(held_.size());
    }

private:
    int listener_ = -1;
    int port_ = 0;
    std::vector<int> held_;
};

QList<QProgressDialog*> ProgressWindows()
{
    QList<QProgressDialog*> found;
    for (QWidget* w : QApplication::allWidgets())
        if (auto* p = qobject_cast<QProgressDialog*>(w);
            p && p->objectName() == QLatin1String("UpdateCheckProgress") && p->isVisible())
            found << p;
    return found;
}

using Clock = std::chrono::steady_clock;
long MsSince(Clock::time_point start)
{
    return long(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

} // namespace

class TstUpdateCheck : public QObject {
    Q_OBJECT

    QTemporaryDir scratch;
    std::vector<TMessageRequest> messages;


    std::unique_ptr<TDorvikFrm> Open(const std::string& updateRoot, const char* recentCheckAge)
    {
        const QString bin = scratch.path() + "/bin";
        QDir().mkpath(bin + "/Transf");
        for (const char* file : {"Transf/proj.txt", "English.lng", "_new.tr_"})
            QFile::copy(QString(DORVIK_BIN_DIR) + "/" + file, bin + "/" + file);
        SetProgramPath((bin + "/Dorvik").toStdString());
        TransfDir.clear();
        ResetSettingsIniPath();
        TIniFile settings(GetSettingsIniPath());
        settings.WriteString("Updates", "UpdateLinkData", updateRoot);
        settings.WriteString("Updates", "RecentCheckAge", recentCheckAge);
        auto form = std::make_unique<TDorvikFrm>();
        form->show();
        if (!QTest::qWaitForWindowExposed(form.get()))
            qFatal("window not exposed");
        return form;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(scratch.isValid());
        PointFoldersAt(scratch.path().toUtf8());
        qputenv("no_proxy", "127.0.0.1,localhost");
        qputenv("NO_PROXY", "127.0.0.1,localhost");
        qputenv("LC_ALL", "C");
        DorvikProgramStartup();
    }

    void cleanupTestCase() { DorvikProgramShutdown(); }

    void init()
    {
        TransformSetupReset();
        messages.clear();
        SetMessageResponder([this](const TMessageRequest& r) {
            messages.push_back(r);
            return (r.buttons & mbNo) ? int(mrNo) : int(mrOk);
        });
        SetModalResponder([](QDialog&) { return int(QDialog::Rejected); });
        SetInternetConnectedOverride([] { return true; });
    }

    void cleanup()
    {
        // No check outlives its test.
        WaitForUpdateChecks();
        QVERIFY(!UpdateCheckRunning());
        SetMessageResponder(nullptr);
        SetModalResponder(nullptr);
        SetDownloadWays({});
        SetInternetConnectedOverride({});
    }

    void checkOnDemandRunsBesideTheWindow_data()
    {
        QTest::addColumn<QString>("giveUp");
        QTest::newRow("Anuluj") << "button";
        QTest::newRow("Escape") << "escape";
        QTest::newRow("window closed") << "close";
    }

    // While the server keeps silent the window takes clicks and keys; the
    // check shows its window once, and giving that up ends the check at
    // once with nothing said.
    void checkOnDemandRunsBesideTheWindow()
    {
        QFETCH(QString, giveUp);
        TSilentServer server;
        auto form = Open(server.Root(), "0");
        auto* tabs = C<QTabWidget>(*form, "PageControl1");
        tabs->setCurrentIndex(0);
        auto* edit = C<TValEdit>(*form, "ValEditXp");
        edit->setText("");

        const auto started = Clock::now();
        CheckUpdatesNow();
        QVERIFY2(MsSince(started) < 2000, "the check held the window");
        QTRY_COMPARE_WITH_TIMEOUT(server.Connections(), 1, 5000);
        QCOMPARE(ProgressWindows().size(), 1);
        QProgressDialog* progress = ProgressWindows().front();
        QCOMPARE(progress->labelText(), QString("Sprawdzanie aktualizacji..."));
        QVERIFY(!progress->isModal());

        QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(1).center());
        QCOMPARE(tabs->currentIndex(), 1);
        tabs->setCurrentIndex(0);
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_7);
        QCOMPARE(edit->text(), QString("7"));

        // Asked again, the running check's window is the one shown.
        CheckUpdatesNow();
        QCOMPARE(ProgressWindows().size(), 1);

        const auto cancelled = Clock::now();
        QPushButton* cancel = progress->findChild<QPushButton*>();
        QVERIFY(cancel);
        QCOMPARE(cancel->text(), QString("Anuluj"));
        QPointer<QProgressDialog> watched(progress);
        if (giveUp == "button")
            cancel->click();
        else if (giveUp == "escape")
            QTest::keyClick(progress, Qt::Key_Escape);
        else
            progress->close();
        QVERIFY(ProgressWindows().isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(!UpdateCheckRunning(), 5000);
        QVERIFY2(MsSince(cancelled) < 5000, "the download was not stopped");
        QTRY_VERIFY(watched.isNull());
        QVERIFY(messages.empty());
        QCOMPARE(server.Connections(), 1);
    }

    // The answer comes after the call has returned, and the progress
    // window goes before it.
    void answerComesWhenTheDownloadEnds()
    {
        auto form = Open("http://127.0.0.1:9/upd", "0");
        TDownloadWays ways;
        ways.ToCacheFile = [](const std::string&, std::string&) { return false; };
        ways.DeleteCacheEntry = [](const std::string&) {};
        ways.HttpGet = [](const std::string&, std::string& body) {
            body = "2021.0\r\nhttps://example.org/\r\n\r\n";
            return true;
        };
        SetDownloadWays(ways);
        std::vector<int> progressShownAtMessage;
        SetMessageResponder([&](const TMessageRequest& r) {
            messages.push_back(r);
            progressShownAtMessage.push_back(int(ProgressWindows().size()));
            return int(mrOk);
        });
        CheckUpdatesNow();
        QVERIFY(messages.empty());
        QTRY_COMPARE_WITH_TIMEOUT(int(messages.size()), 1, 5000);
        QCOMPARE(messages[0].text, QString("Masz zainstalowaną najnowszą wersję programu."));
        QCOMPARE(progressShownAtMessage, std::vector<int>{0});
        QVERIFY(!UpdateCheckRunning());
    }

    // Closing starts the quiet check and returns; the window is gone while
    // the server still holds the connection, and the program's end waits
    // for the check no longer than its bound, silently.
    void closingNeverWaitsForTheQuietCheck()
    {
        TSilentServer server;
        auto form = Open(server.Root(), "0");
        const auto started = Clock::now();
        QVERIFY(form->close());
        QVERIFY2(MsSince(started) < 2000, "closing waited for the check");
        QVERIFY(!form->isVisible());
        form.reset();
        QTRY_COMPARE_WITH_TIMEOUT(server.Connections(), 1, 5000);
        QVERIFY(UpdateCheckRunning());
        const auto waited = Clock::now();
        WaitForUpdateChecks();
        QVERIFY(!UpdateCheckRunning());
        QVERIFY2(MsSince(waited) < 9000, "the quiet check outran its bound");
        QVERIFY(messages.empty());
    }

    // A check on demand still running when its window closes is given up:
    // its progress window goes, nothing is shown, the window is never
    // reached again.
    void checkGivenUpWhenTheWindowCloses()
    {
        TSilentServer server;
        auto form = Open(server.Root(), "0");
        CheckUpdatesNow();
        QTRY_COMPARE_WITH_TIMEOUT(server.Connections(), 1, 5000);
        QPointer<QProgressDialog> progress(ProgressWindows().value(0));
        QVERIFY(progress);
        // The check just made sets the next quiet one days ahead.
        QVERIFY(form->close());
        form.reset();
        QVERIFY(!progress || !progress->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!UpdateCheckRunning(), 5000);
        QVERIFY(messages.empty());
        QCOMPARE(server.Connections(), 1);
    }
};

QTEST_MAIN(TstUpdateCheck)
#include "tst_updatecheck.moc"
