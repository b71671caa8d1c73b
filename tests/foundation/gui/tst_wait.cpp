/*
 * Exercises WaitForFile, which waits for a file until a time limit, returns 1 or 2 for what it
 * found or 0 when nothing was reached or the wait was ended, and may run a TWaitFrm window. Every
 * modal dialog goes through the responder set with SetModalResponder. init installs one that
 * counts the window and cancels it at once, and AnswerWith swaps in one that really runs the
 * window after letting the test hook its timer, buttons or close. Files live in a temporary folder
 * made in initTestCase and emptied of files by cleanup after each test. windows_ counts the
 * dialogs that reached the responder, so tests can tell silent waits from shown ones.
 */
#include "foundation/gui/DialogSeam.h"
#include "foundation/gui/Wait.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <optional>

namespace {

// Sentence the window adds to Info once the limit passes under option 1 when no Info2 is given;
// the expected text below is built from it.
const char* const kLimitNote =
    "Limit czasu został przekroczony, możesz przerwać tę operację, jeśli nie można jej wykonać.";

// QVERIFY returns from this void helper on failure, so a failed open ends only the helper and the
// calling test goes on; Truncate makes a rewrite replace any earlier content.
void WriteText(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// What the window looked like after one timer tick.
struct TTick {
    // ftime is the window's own counter, compared below with the limit; x is its left edge, which
    // shows whether it sits off screen.
    int ftime;
    int x;
    QString caption;
    QString info;
};

} // namespace

class TstWait : public QObject {
    Q_OBJECT

    // Made when the tests start: listing them ends the program by exit().
    std::optional<QTemporaryDir> dir_;
    // Dialogs handed to the responder since init; reset at the start of each test.
    int windows_ = 0;

    // dir_ is only set once initTestCase has run, so this must not be called before then.
    QString Path(const QString& name) const { return dir_->filePath(name); }
    std::string StdPath(const QString& name) const { return Path(name).toStdString(); }

    // Runs the window for real; act is called with it before its loop starts.
    void AnswerWith(std::function<void(TWaitFrm&)> act)
    {
        // The lambda holds its own copy of act, so it stays usable after AnswerWith returns. A
        // dialog that is not a TWaitFrm is counted but answered with mrNone without running;
        // otherwise exec() makes the wait's result come from how the real window ends.
        SetModalResponder([this, act](QDialog& dialog) {
            ++windows_;
            auto* frm = qobject_cast<TWaitFrm*>(&dialog);
            if (!frm)
                return int(mrNone);
            act(*frm);
            return dialog.exec();
        });
    }

private slots:
    void initTestCase()
    {
        dir_.emplace();
        QVERIFY(dir_->isValid());
        // The window takes this display name as its caption once the limit passes under option 1.
        QApplication::setApplicationDisplayName(QStringLiteral("Dorvik test"));
    }
    void init()
    {
        windows_ = 0;
        // Any window opened without AnswerWith is counted and cancelled, so a test that expects no
        // window can check windows_ stays 0 without blocking.
        SetModalResponder([this](QDialog&) {
            ++windows_;
            return int(mrCancel);
        });
    }
    void cleanup()
    {
        // Responders set by the test are dropped and only plain files are removed; a folder a test
        // creates must be removed by that test.
        SetModalResponder({});
        for (const QString& name : QDir(dir_->path()).entryList(QDir::Files))
            QFile::remove(Path(name));
    }

    void stateDecidesWhatIsReached_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("content"); // "-": no file, "/": a folder
        QTest::addColumn<int>("expected");
        // State 1 is met by any existing file, even an empty one; state 2 needs content; any other
        // state acts as 2. A folder at the path never counts. Options 2 with limit 2 keeps each
        // row silent, so windows_ stays 0.
        QTest::newRow("state 1, empty file") << 1 << "" << 1;
        QTest::newRow("state 1, missing") << 1 << "-" << 0;
        QTest::newRow("state 1, a folder") << 1 << "/" << 0;
        QTest::newRow("state 2, text") << 2 << "x" << 2;
        QTest::newRow("state 2, empty file") << 2 << "" << 0;
        QTest::newRow("state 2, a folder") << 2 << "/" << 0;
        QTest::newRow("state 0 acts as 2, text") << 0 << "x" << 2;
        QTest::newRow("state 0 acts as 2, empty file") << 0 << "" << 0;
        QTest::newRow("state 7 acts as 2, text") << 7 << "x" << 2;
    }
    void stateDecidesWhatIsReached()
    {
        QFETCH(int, state);
        QFETCH(QString, content);
        QFETCH(int, expected);
        const QString path = Path(QStringLiteral("answer.txt"));
        // A folder left from an earlier row is removed first, since cleanup deletes only files.
        QDir(dir_->path()).rmdir(QStringLiteral("answer.txt"));
        if (content == QLatin1String("/"))
            QVERIFY(QDir(dir_->path()).mkdir(QStringLiteral("answer.txt")));
        else if (content != QLatin1String("-"))
            WriteText(path, content.toUtf8());
        QCOMPARE(WaitForFile(path.toStdString(), state, "", 2, 2, ""), expected);
        QCOMPARE(windows_, 0);
        QDir(dir_->path()).rmdir(QStringLiteral("answer.txt"));
    }

    void emptyFileOfAnotherProcessKeepsTheWaitGoing()
    {
        const QString path = Path(QStringLiteral("result.txt"));
        // The shell creates the file empty, sleeps 1.5 s, then appends one byte, so the two waits
        // below see the file at each stage.
        QProcess writer;
        // Creates the file empty, and writes its text only later.
        writer.start(QStringLiteral("/bin/sh"),
                     {QStringLiteral("-c"), QStringLiteral(": > \"$1\"; sleep 1.5; printf x >> \"$1\""),
                      QStringLiteral("sh"), path});
        QVERIFY(writer.waitForStarted());
        // State 1 returns as soon as the empty file exists, before the append.
        QCOMPARE(WaitForFile(path.toStdString(), 1, "", 2, 10, ""), 1);
        QCOMPARE(QFileInfo(path).size(), 0);
        // State 2 keeps waiting through the empty stage until the byte lands, within its 10-second
        // limit.
        QCOMPARE(WaitForFile(path.toStdString(), 2, "", 1, 10, ""), 2);
        QVERIFY(QFileInfo(path).size() > 0);
        QCOMPARE(windows_, 0);
        // Waiting for the writer to end keeps the QProcess from being destroyed while it still
        // runs.
        QTRY_COMPARE_WITH_TIMEOUT(writer.state(), QProcess::NotRunning, 10000);
    }

    void otherWorkGoesOnDuringTheWait_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("options");
        QTest::newRow("state 1, silent") << 1 << 2;
        QTest::newRow("state 2, silent") << 2 << 2;
        QTest::newRow("state 2, hidden window later") << 2 << 1;
    }
    void otherWorkGoesOnDuringTheWait()
    {
        QFETCH(int, state);
        QFETCH(int, options);
        // Only the program's own event loop writes the file.
        const QString path = Path(QStringLiteral("late.txt"));
        // The write comes from a timer on this thread, so the file can only appear if WaitForFile
        // keeps handling events while it waits; it arrives before any window is opened.
        QTimer::singleShot(300, this, [path] { WriteText(path, "1"); });
        QCOMPARE(WaitForFile(path.toStdString(), state, "", options, 6, ""), state == 1 ? 1 : 2);
        QCOMPARE(windows_, 0);
    }

    void silentTimeOutShowsNoWindow()
    {
        QElapsedTimer clock;
        clock.start();
        // Options 2 never opens a window: on time-out it simply returns 0.
        QCOMPARE(WaitForFile(StdPath(QStringLiteral("never.txt")), 2, "Info", 2, 3, "Info2"), 0);
        // 1900 ms leaves 100 ms of slack under the two seconds expected for a 3-second limit.
        QVERIFY2(clock.elapsed() >= 1900, "gave up before LimitSeconds - 1 seconds");
        QCOMPARE(windows_, 0);
    }

    void timeLimitOfEachOption_data()
    {
        QTest::addColumn<int>("options");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QString>("info2");
        QTest::addColumn<int>("minimumLoopMs");
        // Options 0 opens the window right after the first check whatever the limit; options 1
        // first waits silently for about a second, then opens the window off screen until the
        // limit passes.
        QTest::newRow("options 0: window after one check") << 0 << 5 << "" << 0;
        QTest::newRow("options 1: note appended") << 1 << 2 << "" << 900;
        QTest::newRow("options 1: Info2 replaces the text") << 1 << 2 << "Kliknij w programie CAD" << 900;
    }
    void timeLimitOfEachOption()
    {
        QFETCH(int, options);
        QFETCH(int, limit);
        QFETCH(QString, info2);
        QFETCH(int, minimumLoopMs);
        const QString info = QStringLiteral("Czekam na plik");
        QElapsedTimer clock;
        clock.start();
        qint64 shownAfter = -1;
        QString infoAtStart;
        int leftAtStart = 0;
        std::vector<TTick> ticks;
        // The hook records when the window opened and its first Info text, then samples the window
        // on each Timer1 timeout; after five samples it closes the window, which makes the wait
        // return 0.
        AnswerWith([&](TWaitFrm& frm) {
            shownAfter = clock.elapsed();
            infoAtStart = frm.Info->text();
            connect(frm.Timer1, &QTimer::timeout, &frm, [&] {
                if (ticks.empty())
                    leftAtStart = frm.fleft;
                ticks.push_back({frm.ftime, frm.x(), frm.windowTitle(), frm.Info->text()});
                if (ticks.size() == 5)
                    frm.close();
            });
        });
        // none.txt never appears, so only the close after five ticks ends the wait.
        QCOMPARE(WaitForFile(StdPath(QStringLiteral("none.txt")), 2, info.toStdString(), options,
                             limit, info2.toStdString()),
                 0);
        QCOMPARE(windows_, 1);
        QVERIFY(shownAfter >= minimumLoopMs);
        QCOMPARE(infoAtStart, info);
        QCOMPARE(int(ticks.size()), 5);

        // With Info2 the whole text is replaced; without it the note is appended to Info after one
        // space.
        const QString noted = info2.isEmpty() ? info + QLatin1Char(' ') + QString::fromUtf8(kLimitNote) : info2;
        for (const TTick& t : ticks) {
            QString row = QStringLiteral("tick %1 x %2").arg(t.ftime).arg(t.x);
            // Options 0 keeps the window on screen with its fixed caption and unchanged Info on
            // every tick.
            if (options != 1) {
                QVERIFY2(t.x > -1000, qPrintable(row));
                QCOMPARE(t.caption, QStringLiteral("Oczekiwanie..."));
                QCOMPARE(t.info, info);
            } else if (t.ftime < limit) {
                QVERIFY2(t.x <= -4000, qPrintable(row)); // off the screen
                QCOMPARE(t.info, info);
            } else {
                // Back where it was, titled, the note added once however long it stays.
                QCOMPARE(t.x, leftAtStart);
                QCOMPARE(t.caption, QStringLiteral("Dorvik test"));
                QCOMPARE(t.info, noted);
            }
        }
    }

    void laterActivationDoesNotHideTheWindowAgain()
    {
        int xAfter = 0, xShown = 0;
        AnswerWith([&](TWaitFrm& frm) {
            connect(frm.Timer1, &QTimer::timeout, &frm, [&] {
                // With limit 1 the window is already back on screen by tick 2, and a further
                // FormActivate must leave x where it is.
                if (frm.ftime == 2) {
                    xShown = frm.x();
                    frm.FormActivate(); // as when the user comes back to the window
                    xAfter = frm.x();
                    frm.close();
                }
            });
        });
        QCOMPARE(WaitForFile(StdPath(QStringLiteral("none.txt")), 2, "", 1, 1, ""), 0);
        QVERIFY(xShown > -1000);
        QCOMPARE(xAfter, xShown);
    }

    void howTheWindowEnds_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("expected");
        // Abort, close box and Escape all end with 0, while a file arriving with the window open
        // ends it with the state reached. In the last row the click comes in the same callback as
        // the write, before Timer1 can check, so the abort wins.
        QTest::newRow("abort button") << "abort" << 2 << 0;
        QTest::newRow("close box") << "close" << 2 << 0;
        QTest::newRow("escape key") << "escape" << 2 << 0;
        QTest::newRow("file reached, state 2") << "file" << 2 << 2;
        QTest::newRow("file reached, state 1") << "file" << 1 << 1;
        QTest::newRow("abort before the timer sees the file") << "file+abort" << 2 << 0;
    }
    void howTheWindowEnds()
    {
        QFETCH(QString, action);
        QFETCH(int, state);
        QFETCH(int, expected);
        const QString path = Path(QStringLiteral("end.txt"));
        AnswerWith([&](TWaitFrm& frm) {
            QTimer::singleShot(200, &frm, [&frm, action, path] {
                if (action.startsWith(QLatin1String("file")))
                    WriteText(path, "done");
                if (action.endsWith(QLatin1String("abort")))
                    frm.BitBtn1->click();
                else if (action == QLatin1String("close"))
                    frm.close();
                else if (action == QLatin1String("escape"))
                    QTest::keyClick(&frm, Qt::Key_Escape);
            });
        });
        // Options 0 with limit 0 opens the window at once, and the 200 ms callback decides how it
        // ends.
        QCOMPARE(WaitForFile(path.toStdString(), state, "", 0, 0, ""), expected);
        QCOMPARE(windows_, 1);
    }

    void closeBoxAfterAnEarlierSuccessGivesZero()
    {
        const QString first = Path(QStringLiteral("first.txt"));
        AnswerWith([first](TWaitFrm& frm) {
            QTimer::singleShot(100, &frm, [first] { WriteText(first, "ok"); });
        });
        // The first wait ends by success; the second must still give 0 when closed, so nothing of
        // the earlier result carries over.
        QCOMPARE(WaitForFile(first.toStdString(), 2, "", 0, 0, ""), 2);
        AnswerWith([](TWaitFrm& frm) {
            QTimer::singleShot(1500, &frm, [&frm] { frm.close(); });
        });
        QCOMPARE(WaitForFile(StdPath(QStringLiteral("second.txt")), 2, "", 0, 0, ""), 0);
        QCOMPARE(windows_, 2);
    }

    void headlessWithoutAResponderDoesNotBlock()
    {
        // With the responder cleared the wait must still return 0 for limit 0 and end well within
        // 30 seconds.
        SetModalResponder({});
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(WaitForFile(StdPath(QStringLiteral("none.txt")), 2, "", 0, 0, ""), 0);
        QVERIFY(clock.elapsed() < 30000);
    }
};

QTEST_MAIN(TstWait)
#include "tst_wait.moc"
