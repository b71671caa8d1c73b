/*
 * Qt test suite for the dialog layer, run with no one at the screen. Message boxes and modal
 * dialogs go through replaceable responders, so a test installs a lambda that records the request
 * or inspects the dialog and returns a result, and cleanup clears both responders and closes any
 * small message after each test. Without a responder, messages get a result chosen from their
 * buttons and are reported on standard error, which TStderrCapture redirects into a temporary
 * file. QtTest runs the slots in declaration order, which is why the slot switching to Polish
 * texts comes last.
 */
#include "foundation/NvLang.h"
#include "foundation/gui/DialogSeam.h"
#include "foundation/gui/DlgResources.h"
#include "foundation/gui/NvDialogs.h"
#include "foundation/gui/RUrllabel.h"
#include "foundation/gui/SmallMessage.h"
#include "foundation/gui/Wait.h"

#include <QApplication>
#include <QDialog>
#include <QEnterEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Collects what standard error receives while it lives.
class TStderrCapture {
public:
    // Flushing first keeps output buffered before the redirect out of the file; the duplicate of
    // descriptor 2 lets Restore put the real standard error back.
    explicit TStderrCapture(const QString& file) : file_(file)
    {
        std::fflush(stderr);
        saved_ = ::dup(2);
        // The file is truncated and put in place of descriptor 2; closing fd afterwards leaves
        // descriptor 2 as its only handle.
        int fd = ::open(file.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 2);
        ::close(fd);
    }
    QString Text()
    {
        // Restoring first flushes everything written into the file before it is read.
        Restore();
        QFile f(file_);
        f.open(QIODevice::ReadOnly);
        return QString::fromUtf8(f.readAll());
    }
    ~TStderrCapture() { Restore(); }

private:
    void Restore()
    {
        // After the first call saved_ is -1, so Text and the destructor can both call this.
        if (saved_ < 0)
            return;
        std::fflush(stderr);
        ::dup2(saved_, 2);
        ::close(saved_);
        saved_ = -1;
    }
    QString file_;
    int saved_ = -1;
};

// The requests the responder has seen and the answer it gives to each.
struct TRequestLog {
    std::vector<TMessageRequest> requests;
    int answer = mrOk;
};

// Button texts of a filled box by the button each stands for.
QMap<unsigned, QString> BoxTexts(const QMessageBox& box)
{
    QMap<unsigned, QString> texts;
    for (QAbstractButton* b : box.buttons())
        texts.insert(MessageBoxButtonOf(b), b->text());
    return texts;
}

} // namespace

class TstDialogs : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    TRequestLog log_;

    // Clears the log and installs a responder that records every request and returns result; the
    // lambda holds this, and cleanup removes it after each test.
    void Answer(int result)
    {
        log_ = TRequestLog();
        log_.answer = result;
        SetMessageResponder([this](const TMessageRequest& r) {
            log_.requests.push_back(r);
            return log_.answer;
        });
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        // mtCustom messages and ShowMessage use this display name as their caption, as the cases
        // below check.
        QApplication::setApplicationDisplayName(QStringLiteral("Dorvik test"));
    }
    void cleanup()
    {
        SetMessageResponder({});
        SetModalResponder({});
        CloseSmallMessage();
    }

    // Before SetPolishDialogCaptions: the standard texts.
    void standardCaptionsAndButtonTexts()
    {
        struct Case {
            TMsgDlgType type;
            const char* caption;
            const char* shown;
        };
        // An empty caption gives the standard title of the type, with mtCustom taking the
        // application display name; a given caption is used as it is.
        const Case cases[] = {
            {mtWarning, "", "Warning"},
            {mtError, "", "Error"},
            {mtInformation, "", "Information"},
            {mtConfirmation, "", "Confirm"},
            {mtCustom, "", "Dorvik test"},
            {mtError, "Własny tytuł", "Własny tytuł"},
        };
        for (const Case& c : cases) {
            Answer(mrNo);
            QCOMPARE(MessageDlg(QStringLiteral("t"), c.type, mbYes | mbNo, QString::fromUtf8(c.caption)),
                     int(mrNo));
            QCOMPARE(int(log_.requests.size()), 1);
            QCOMPARE(log_.requests[0].caption, QString::fromUtf8(c.shown));
            QCOMPARE(log_.requests[0].type, c.type);
        }
        // The default button texts, some carrying ampersand accelerators.
        QCOMPARE(DlgButtonText(mbYes), QStringLiteral("&Yes"));
        QCOMPARE(DlgButtonText(mbNoToAll), QStringLiteral("N&o to All"));
        QCOMPARE(DlgButtonText(mbOK), QStringLiteral("OK"));
        QCOMPARE(DlgButtonText(mbCancel), QStringLiteral("Cancel"));
    }

    void messageBoxIsBuiltFromTheRequest()
    {
        struct Case {
            unsigned buttons;
            TMsgDlgType type;
            unsigned enter, escape;
            QMessageBox::Icon icon;
        };
        // The default button is OK or Yes when present, else the first of the others; the escape
        // button is Cancel, else No, else a lone OK, and 0 when none of these is present.
        const Case cases[] = {
            {mbOK, mtInformation, mbOK, mbOK, QMessageBox::Information},
            {mbOK | mbCancel, mtWarning, mbOK, mbCancel, QMessageBox::Warning},
            {mbYes | mbNo, mtConfirmation, mbYes, mbNo, QMessageBox::Question},
            {mbYes | mbNo | mbCancel, mtConfirmation, mbYes, mbCancel, QMessageBox::Question},
            {mbAbort | mbRetry | mbIgnore, mtError, mbAbort, 0, QMessageBox::Critical},
            {mbAll | mbNoToAll | mbYesToAll | mbHelp, mtCustom, mbAll, 0, QMessageBox::NoIcon},
        };
        for (const Case& c : cases) {
            TMessageRequest r;
            r.caption = QStringLiteral("Tytuł");
            r.text = QStringLiteral("<b>nie pogrubiony</b>");
            r.type = c.type;
            r.buttons = c.buttons;
            QMessageBox box;
            FillMessageBox(box, r);
            QCOMPARE(box.windowTitle(), r.caption);
            QCOMPARE(box.text(), r.text);
            // Markup in the text must show literally, so tags, backslashes and ampersands are not
            // interpreted.
            QCOMPARE(box.textFormat(), Qt::PlainText);
            QCOMPARE(box.icon(), c.icon);
            QMap<unsigned, QString> expected;
            // Walks every bit up to mbHelp and expects a button with the standard text for each
            // bit set.
            for (unsigned bit = 1; bit <= mbHelp; bit <<= 1)
                if (c.buttons & bit)
                    expected.insert(bit, DlgButtonText(TMsgDlgBtn(bit)));
            QCOMPARE(BoxTexts(box), expected);
            QCOMPARE(MessageBoxButtonOf(box.defaultButton()), c.enter);
            QCOMPARE(MessageBoxButtonOf(box.escapeButton()), c.escape);
        }
    }

    void requestCarriesTextAndButtonsUnchanged()
    {
        Answer(mrRetry);
        const QString markup = QStringLiteral("<b>C:\\dane\\plik.txt</b> & <i>50%</i>");
        // The responder's answer comes back unchanged, and the text and buttons reach it
        // unchanged.
        QCOMPARE(MessageDlg(markup, mtWarning, mbAbort | mbRetry | mbIgnore), int(mrRetry));
        QCOMPARE(log_.requests[0].text, markup);
        QCOMPARE(log_.requests[0].buttons, unsigned(mbAbort | mbRetry | mbIgnore));

        Answer(mrOk);
        // ShowMessage sends an mtCustom request with only OK, titled with the display name.
        ShowMessage(QStringLiteral("Gotowe"));
        QCOMPARE(int(log_.requests.size()), 1);
        QCOMPARE(log_.requests[0].type, mtCustom);
        QCOMPARE(log_.requests[0].buttons, unsigned(mbOK));
        QCOMPARE(log_.requests[0].caption, QStringLiteral("Dorvik test"));
    }

    void withoutAnswerNothingBlocks()
    {
        struct Case {
            unsigned buttons;
            int result;
        };
        // Without a responder the result follows the buttons: OK when present or when there are
        // none, else Yes, else No; Abort comes before Retry, and Retry with Cancel gives Cancel.
        const Case cases[] = {
            {mbOK, mrOk},
            {0, mrOk},
            {mbOK | mbCancel, mrOk},
            {mbYes | mbNo, mrYes},
            {mbYes | mbNo | mbCancel, mrYes},
            {mbNo | mbCancel, mrNo},
            {mbCancel, mrCancel},
            {mbAbort | mbRetry | mbIgnore, mrAbort},
            {mbRetry | mbCancel, mrCancel}, // never an endless retry
            {mbHelp | mbIgnore, mrIgnore},
            {mbYesToAll | mbNoToAll, mrNoToAll},
        };
        for (const Case& c : cases)
            QCOMPARE(MessageDlg(QStringLiteral("x"), mtConfirmation, c.buttons), c.result);

        TStderrCapture capture(dir_.filePath(QStringLiteral("stderr.txt")));
        // The unanswered message is written to standard error as caption, colon and text, ending
        // in a newline.
        MessageDlg(QStringLiteral("Plik zapisany"), mtInformation, mbOK, QStringLiteral("Dorvik"));
        QCOMPARE(capture.Text(), QStringLiteral("Dorvik: Plik zapisany\n"));
    }

    void modalDialogsGoThroughTheSeam()
    {
        QDialog dialog;
        dialog.setWindowTitle(QStringLiteral("Ustawienia"));
        QDialog* seen = nullptr;
        SetModalResponder([&](QDialog& d) {
            seen = &d;
            return int(mrYes);
        });
        // ExecModal hands the dialog itself to the responder and returns its answer.
        QCOMPARE(ExecModal(dialog), int(mrYes));
        QCOMPARE(seen, &dialog);

        SetModalResponder({});
        TStderrCapture capture(dir_.filePath(QStringLiteral("stderr2.txt")));
        // Without a responder ExecModal returns mrCancel, stores it as the dialog's result and
        // reports a line starting with the window title.
        QCOMPARE(ExecModal(dialog), int(mrCancel));
        QCOMPARE(dialog.result(), int(mrCancel));
        QVERIFY(capture.Text().startsWith(QStringLiteral("Ustawienia: ")));
    }

    void messageWindowShowsOneOkButton_data()
    {
        QTest::addColumn<bool>("centred");
        QTest::newRow("left") << false;
        QTest::newRow("centred") << true;
    }
    void messageWindowShowsOneOkButton()
    {
        QFETCH(bool, centred);
        // checked proves the responder saw the message window; rsltAfter keeps the rslt flag after
        // exec returns.
        bool checked = false, rsltAfter = false;
        int execResult = -1;
        SetModalResponder([&](QDialog& d) {
            auto* frm = qobject_cast<TNvInputQueryFrm*>(&d);
            if (!frm)
                return int(mrNone);
            checked = true;
            // The checks run in a lambda called at once because QCOMPARE returns from the
            // enclosing function on failure, and the responder itself must return an int.
            [&] {
                QCOMPARE(frm->windowTitle(), QStringLiteral("Połączenie"));
                QCOMPARE(frm->Label1->text(), QStringLiteral("Brak & programu <CAD>"));
                QCOMPARE(frm->Label1->textFormat(), Qt::PlainText);
                QCOMPARE(bool(frm->Label1->alignment() & Qt::AlignHCenter), centred);
                QVERIFY(frm->Edit1->isHidden());
                QVERIFY(frm->BitBtn1->isHidden());
                QVERIFY(frm->BitBtn2->isHidden());
                QVERIFY(!frm->BitBtn3->isHidden());
                QCOMPARE(frm->BitBtn3->text(), QStringLiteral("OK"));
                QCOMPARE(frm->BitBtn2->text(), QStringLiteral("Anuluj"));
                // The window has a fixed size of 358 by 94 for a short text.
                QCOMPARE(frm->size(), QSize(358, 94));
            }();
            // A zero-delay timer fires once exec has started its event loop, so the click reaches
            // the shown dialog; frm as context ties the timer to it.
            QTimer::singleShot(0, frm, [frm] {
                QVERIFY(!frm->rslt); // reset when shown
                frm->BitBtn3->click();
            });
            // Set before exec so the timer can see that showing resets it; after the OK click it
            // must be true again.
            frm->rslt = true;
            execResult = frm->exec();
            rsltAfter = frm->rslt;
            return execResult;
        });
        // Both the centred QString form and the plain std::string form are covered.
        if (centred)
            ShowMessageDialogCentered(QStringLiteral("Połączenie"), QStringLiteral("Brak & programu <CAD>"));
        else
            ShowMessageDialog(std::string("Połączenie"), std::string("Brak & programu <CAD>"));
        QVERIFY(checked);
        QCOMPARE(execResult, int(mrOk));
        QVERIFY(rsltAfter);
    }

    void messageWindowButtonsAreTranslated()
    {
        const QString lng = dir_.filePath(QStringLiteral("Test.lng"));
        QFile f(lng);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // A language file with a Messages section and CR LF lines supplies the two button texts.
        f.write("[Messages]\r\nmsgOK=Dobrze\r\nmsgCancel=Rezygnuj\r\n");
        f.close();
        // The language system is started before the file is set and shut down once the dialog has
        // taken its texts.
        NvLangStartup();
        GlobalLanguage->SetLanguageFile(lng.toStdString());
        QString ok, cancel;
        SetModalResponder([&](QDialog& d) {
            auto* frm = qobject_cast<TNvInputQueryFrm*>(&d);
            ok = frm->BitBtn3->text();
            cancel = frm->BitBtn2->text();
            return int(mrOk);
        });
        ShowMessageDialog(QStringLiteral("c"), QStringLiteral("t"));
        NvLangShutdown();
        QCOMPARE(ok, QStringLiteral("Dobrze"));
        QCOMPARE(cancel, QStringLiteral("Rezygnuj"));
    }

    void longMessageIsShownWhole()
    {
        const QString text = QStringLiteral("Nie można połączyć się z programem CAD. ").repeated(12);
        bool fits = false;
        SetModalResponder([&](QDialog& d) {
            auto* frm = qobject_cast<TNvInputQueryFrm*>(&d);
            // The label must be at least as tall as its wrapped text needs at its width, the OK
            // button must sit below it and inside the window, and the width must stay 358, so long
            // text only adds height.
            fits = frm->Label1->height() >= frm->Label1->heightForWidth(frm->Label1->width())
                && frm->BitBtn3->y() >= frm->Label1->geometry().bottom()
                && frm->BitBtn3->geometry().bottom() < frm->height()
                && frm->width() == 358;
            return int(mrOk);
        });
        ShowMessageDialog(QStringLiteral("c"), text);
        QVERIFY(fits);
    }

    void oneSmallMessageAtATime()
    {
        auto countShown = [] {
            int n = 0;
            for (QWidget* w : QApplication::topLevelWidgets())
                n += qobject_cast<TSmallMessageFrm*>(w) != nullptr;
            return n;
        };
        // The second call reuses the one window and replaces its text; closing again when nothing
        // is shown is allowed.
        ShowSmallMessage(QStringLiteral("Konwersja rastra..."));
        ShowSmallMessage(std::string("Druga"));
        QCOMPARE(countShown(), 1);
        QVERIFY(CurrentSmallMessage());
        QVERIFY(CurrentSmallMessage()->isVisible());
        QCOMPARE(CurrentSmallMessage()->Panel1->text(), QStringLiteral("Druga"));
        QCOMPARE(CurrentSmallMessage()->size(), QSize(255, 42));
        CloseSmallMessage();
        QCOMPARE(countShown(), 0);
        QVERIFY(!CurrentSmallMessage());
        CloseSmallMessage();
    }

    void urlLabelBuildsTheAddressOfItsType()
    {
        struct Case {
            TUrlType type;
            const char* url;
            const char* custom;
            const char* subject;
            const char* address;
        };
        // Http and Ftp prefix their scheme, Mail adds "?Subject=" even for an empty subject, and
        // Custom uses the custom prefix as given.
        const Case cases[] = {
            {TUrlType::Http, "www.norvel.pl", "", "", "http://www.norvel.pl"},
            {TUrlType::Ftp, "ftp.norvel.pl/pub", "", "", "ftp://ftp.norvel.pl/pub"},
            {TUrlType::Mail, "biuro@norvel.pl", "", "Dorvik 1.0", "mailto:biuro@norvel.pl?Subject=Dorvik 1.0"},
            {TUrlType::Mail, "biuro@norvel.pl", "", "", "mailto:biuro@norvel.pl?Subject="},
            {TUrlType::Custom, "www.norvel.pl/help", "https://", "", "https://www.norvel.pl/help"},
        };
        for (const Case& c : cases) {
            TRUrllabel label;
            label.SetUrlType(c.type);
            label.SetURL(QString::fromUtf8(c.url));
            label.SetCustomUrlType(QString::fromUtf8(c.custom));
            if (c.type == TUrlType::Mail)
                label.SetMailSubject(QString::fromUtf8(c.subject));
            QCOMPARE(label.Address(), QString::fromUtf8(c.address));
        }
    }

    void mailSubjectOnlyOnAMailLabel()
    {
        TRUrllabel label;
        label.SetUrlType(TUrlType::Mail);
        // Once the type is no longer Mail, setting a subject keeps the old one and reports a
        // message through MessageDlg, which the responder catches.
        label.SetMailSubject(QStringLiteral("Pytanie"));
        label.SetUrlType(TUrlType::Http);
        Answer(mrOk);
        label.SetMailSubject(QStringLiteral("Inny"));
        QCOMPARE(label.MailSubject(), QStringLiteral("Pytanie"));
        QCOMPARE(int(log_.requests.size()), 1);
        QCOMPARE(log_.requests[0].text, QStringLiteral("Must be only on MAIL type"));
    }

    void urlLabelColoursOnHover_data()
    {
        QTest::addColumn<bool>("detect");
        QTest::newRow("detecting") << true;
        QTest::newRow("not detecting") << false;
    }
    void urlLabelColoursOnHover()
    {
        QFETCH(bool, detect);
        TRUrllabel label;
        // By default the label is blue, underlined, shows a pointing hand and has red as its
        // active colour.
        QCOMPARE(label.palette().color(QPalette::WindowText), QColor(Qt::blue));
        QVERIFY(label.font().underline());
        QCOMPARE(label.cursor().shape(), Qt::PointingHandCursor);
        QCOMPARE(label.ActiveColor(), QColor(Qt::red));
        label.SetDetectMouse(detect);
        label.SetActiveColor(Qt::darkRed);
        // A dark green text colour set before hovering shows whether leaving restores it.
        QPalette p = label.palette();
        p.setColor(QPalette::WindowText, Qt::darkGreen);
        label.setPalette(p);
        QStringList events;
        label.OnMouseEnter = [&](QObject* s) { events << (s == &label ? "enter" : "?"); };
        label.OnMouseLeave = [&](QObject* s) { events << (s == &label ? "leave" : "?"); };

        QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
        QCoreApplication::sendEvent(&label, &enter);
        // With detection on, entering shows the active colour and leaving sets blue; with it off
        // the palette is left alone, and both callbacks run either way.
        QCOMPARE(label.palette().color(QPalette::WindowText), detect ? QColor(Qt::darkRed) : QColor(Qt::darkGreen));
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(&label, &leave);
        // Back to blue, not to the colour before.
        QCOMPARE(label.palette().color(QPalette::WindowText), detect ? QColor(Qt::blue) : QColor(Qt::darkGreen));
        QCOMPARE(events, (QStringList{"enter", "leave"}));
    }

    void clickOpensTheAddress()
    {
        const QString out = dir_.filePath(QStringLiteral("opened.txt"));
        const QString script = dir_.filePath(QStringLiteral("opener.sh"));
        QFile f(script);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The script writes its first argument to a side file and renames it into place, so the
        // output appears only when complete.
        f.write("#!/bin/sh\nprintf '%s' \"$1\" > \"$0.part\" && mv \"$0.part\" \"" + out.toUtf8() + "\"\n");
        f.close();
        QVERIFY(f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        // The opener variable is saved here and put back once the wait is over.
        const QByteArray saved = qgetenv("DORVIK_OPENER");
        qputenv("DORVIK_OPENER", script.toUtf8());

        TRUrllabel label;
        label.setText(QStringLiteral("napisz do nas"));
        label.resize(120, 20);
        label.SetUrlType(TUrlType::Mail);
        label.SetURL(QStringLiteral("biuro@norvel.pl"));
        label.SetMailSubject(QStringLiteral("Dorvik"));
        // Clicks at (5, 5), inside the 120 by 20 label.
        QTest::mouseClick(&label, Qt::LeftButton, {}, QPoint(5, 5));
        // The opener runs on its own, so the test waits for its output file before reading it.
        const int reached = WaitForFile(out.toStdString(), 2, "", 2, 10, "");
        qputenv("DORVIK_OPENER", saved);
        QCOMPARE(reached, 2);
        QFile result(out);
        QVERIFY(result.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(result.readAll()), QStringLiteral("mailto:biuro@norvel.pl?Subject=Dorvik"));
    }

    // Last: the Polish texts stay for the rest of the run.
    void polishCaptionsAndButtonTexts()
    {
        SetPolishDialogCaptions();
        struct Case {
            TMsgDlgType type;
            const char* shown;
        };
        // mtCustom still takes the application display name.
        const Case captions[] = {
            {mtWarning, "Ostrzeżenie"}, {mtError, "Błąd"}, {mtInformation, "Informacja"},
            {mtConfirmation, "Pytanie"}, {mtCustom, "Dorvik test"},
        };
        for (const Case& c : captions) {
            Answer(mrOk);
            MessageDlg(QStringLiteral("t"), c.type, mbOK);
            QCOMPARE(log_.requests[0].caption, QString::fromUtf8(c.shown));
        }
        struct Button {
            TMsgDlgBtn button;
            const char* text;
        };
        const Button buttons[] = {
            {mbYes, "&Tak"}, {mbNo, "&Nie"}, {mbOK, "&OK"}, {mbCancel, "&Anuluj"},
            {mbHelp, "&Pomoc"}, {mbAbort, "Pr&zerwij"}, {mbRetry, "Powtó&rz"},
            {mbIgnore, "&Ignoruj"}, {mbAll, "&Wszystko"}, {mbNoToAll, "N&ie wszyst."},
            {mbYesToAll, "&Tak wszyst."},
        };
        for (const Button& b : buttons)
            QCOMPARE(DlgButtonText(b.button), QString::fromUtf8(b.text));
        QCOMPARE(DlgNoHelpText(), QStringLiteral("Pomoc niedostępna"));
        TMessageRequest r;
        r.buttons = mbYes | mbNo | mbCancel;
        QMessageBox box;
        // A box filled after the switch carries the Polish button texts too.
        FillMessageBox(box, r);
        QCOMPARE(BoxTexts(box), (QMap<unsigned, QString>{{mbYes, QStringLiteral("&Tak")},
                                                        {mbNo, QStringLiteral("&Nie")},
                                                        {mbCancel, QStringLiteral("&Anuluj")}}));
        QCOMPARE(DlgHelpCaption(), QStringLiteral("Pomoc"));
    }
};

// QTEST_MAIN creates the QApplication the widgets need and runs the slots; the moc include
// supplies the Q_OBJECT code for a class declared in this file.
QTEST_MAIN(TstDialogs)
#include "tst_dialogs.moc"
