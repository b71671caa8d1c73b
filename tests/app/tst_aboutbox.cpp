// The about box: its two sizes, its texts and the PROJ notice by language.
#include "app/AboutBox.h"
#include "app/AppIdentity.h"
#include "app/AppLanguage.h"
#include "foundation/NvLang.h"
#include "foundation/gui/DialogSeam.h"
#include "foundation/gui/RUrllabel.h"

#include <QFrame>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

// Qt Test cases for TAboutBox and ShowAboutBox, each run with its own box or its own captured
// dialog.
class TestAboutBox : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void sizes_data();
    void sizes();
    void shownBox_data();
    void shownBox();
    void okButtonCloses();
    void captionFromLanguageFile();
};

void TestAboutBox::initTestCase()
{
    // Started once for the whole run; captionFromLanguageFile relies on GlobalLanguage being
    // ready.
    NvLangStartup();
}

void TestAboutBox::cleanup()
{
    // Runs after every test function and data row, so a responder installed by shownBox never
    // answers a later test's dialog.
    SetModalResponder({});
    // shownBox overwrites the language per row; this puts back the default Polish notice before
    // the next test.
    AppLanguageName = "Polski";
}

void TestAboutBox::sizes_data()
{
    QTest::addColumn<QList<bool>>("settings");
    QTest::addColumn<bool>("visible");
    QTest::addColumn<int>("clientHeight");
    QTest::addColumn<int>("panelHeight");
    QTest::addColumn<int>("okTop");

    // Showing the info box adds 100 pixels to the box, the panel and the OK button's top: 223 to
    // 323, 163 to 263 and 182 to 282.
    QTest::newRow("as created") << QList<bool>{} << false << 223 << 163 << 182;
    QTest::newRow("with info") << QList<bool>{true} << true << 323 << 263 << 282;
    // Settings are applied in order and the last one wins, so showing and then hiding returns to
    // the created sizes.
    QTest::newRow("info hidden again") << QList<bool>{true, false} << false << 223 << 163 << 182;
    // Showing twice must not add the 100 pixels twice.
    QTest::newRow("info shown twice") << QList<bool>{true, true} << true << 323 << 263 << 282;
}

void TestAboutBox::sizes()
{
    QFETCH(QList<bool>, settings);
    QFETCH(bool, visible);
    QFETCH(int, clientHeight);
    QFETCH(int, panelHeight);
    QFETCH(int, okTop);

    TAboutBox box;
    // All settings are applied before show, so the sizes checked are those of the first layout on
    // screen.
    for (bool setting : settings)
        box.SetInfoBoxVisible(setting);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));

    auto* panel = box.findChild<QFrame*>("Panel1");
    auto* ok = box.findChild<QPushButton*>("OKButton");
    auto* info = box.findChild<QPlainTextEdit*>("InfoBox");
    QVERIFY(panel && ok && info);
    QCOMPARE(box.InfoBoxVisible(), visible);
    // The Qt property must report the same state as the getter.
    QCOMPARE(box.property("InfoBoxVisible").toBool(), visible);
    QCOMPARE(info->isVisible(), visible);
    QCOMPARE(box.size(), QSize(387, clientHeight));
    QCOMPARE(panel->height(), panelHeight);
    QCOMPARE(ok->y(), okTop);
    // Nothing of the panel or the button lies outside the box.
    QVERIFY(panel->geometry().bottom() < ok->y());
    QVERIFY(ok->geometry().bottom() < clientHeight);
    if (visible)
        QVERIFY(panel->rect().contains(info->geometry()));
}

void TestAboutBox::shownBox_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<bool>("polish");

    QTest::newRow("Polski") << QStringLiteral("Polski") << true;
    // An empty language name counts as Polish, but lower-case "polski" does not, so the match is
    // case-sensitive.
    QTest::newRow("empty") << QString() << true;
    QTest::newRow("English") << QStringLiteral("English") << false;
    QTest::newRow("Deutsch") << QStringLiteral("Deutsch") << false;
    QTest::newRow("lower-case polski") << QStringLiteral("polski") << false;
}

void TestAboutBox::shownBox()
{
    QFETCH(QString, language);
    QFETCH(bool, polish);
    AppLanguageName = language.toStdString();

    struct {
        bool called = false;
        QString caption, product, copyright, info, address, link;
        bool infoVisible = false, infoReadOnly = false;
        QSize size;
    } seen;
    // ShowAboutBox hands its dialog to this responder instead of running it modally. The dialog is
    // shown here so that isVisible reports a real state. Each value is copied into seen before the
    // dialog is closed.
    SetModalResponder([&seen](QDialog& dialog) {
        dialog.show();
        seen.called = true;
        seen.caption = dialog.windowTitle();
        seen.product = dialog.findChild<QLabel*>("ProductName")->text();
        seen.copyright = dialog.findChild<QLabel*>("Copyright")->text();
        auto* info = dialog.findChild<QPlainTextEdit*>("InfoBox");
        seen.info = info->toPlainText();
        seen.infoVisible = info->isVisible();
        seen.infoReadOnly = info->isReadOnly();
        auto* link = dialog.findChild<TRUrllabel*>("RUrllabel1");
        seen.link = link->text();
        seen.address = link->Address();
        seen.size = dialog.size();
        dialog.close();
        return int(mrOk);
    });
    ShowAboutBox();

    QVERIFY(seen.called);
    // The caption stays Polish in every row, so it does not follow AppLanguageName.
    QCOMPARE(seen.caption, QStringLiteral("O programie..."));
    QCOMPARE(seen.product, QStringLiteral("Dorvik 2021"));
    QVERIFY(seen.copyright.contains(QChar(0x00A9)));
    QVERIFY(seen.copyright.contains(QStringLiteral("Norvel")));
    QVERIFY(seen.infoVisible);
    QVERIFY(seen.infoReadOnly);
    // The shown box has the same size as the "with info" row of sizes.
    QCOMPARE(seen.size, QSize(387, 323));
    QCOMPARE(seen.link, QStringLiteral("www.norvel.example"));
    QCOMPARE(seen.address, QStringLiteral("http://www.norvel.example"));

    // Line 1: the same notice as the label; then the PROJ notice.
    const QStringList lines = seen.info.split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 5);
    QCOMPARE(lines[0], seen.copyright);
    QCOMPARE(lines[1], polish ? QStringLiteral("Fragmenty tego oprogramowania:")
                              : QStringLiteral("Portions of this software:"));
    QVERIFY(lines[2].contains(QStringLiteral("PROJ")));
    QCOMPARE(lines[3], polish ? QStringLiteral("pod następującymi warunkami:")
                              : QStringLiteral("under the following terms:"));
    // The disclaimer line must already be entirely upper case.
    QCOMPARE(lines[4], lines[4].toUpper());
    QVERIFY(lines[4].startsWith(polish ? QStringLiteral("OPROGRAMOWANIE JEST DOSTARCZANE")
                                       : QStringLiteral("THE SOFTWARE IS PROVIDED \"AS IS\"")));
}

void TestAboutBox::okButtonCloses()
{
    TAboutBox box;
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    auto* ok = box.findChild<QPushButton*>("OKButton");
    // As the default button, OK is the one pressed by Enter.
    QVERIFY(ok->isDefault());
    QTest::mouseClick(ok, Qt::LeftButton);
    QVERIFY(!box.isVisible());
    // Clicking OK must accept the dialog, not only hide it.
    QCOMPARE(box.result(), int(QDialog::Accepted));
}

void TestAboutBox::captionFromLanguageFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("English.lng"));
    QFile lng(file);
    QVERIFY(lng.open(QIODevice::WriteOnly));
    // The file has a [Messages] section with CRLF line endings; its "About..." key replaces the
    // caption.
    lng.write("[Messages]\r\nAbout...=About the program\r\n");
    lng.close();
    GlobalLanguage->SetLanguageFile(file.toStdString());

    TAboutBox box;
    box.show();
    QCOMPARE(box.windowTitle(), QStringLiteral("About the program"));
    // An empty file name returns the caption to its default for later tests.
    GlobalLanguage->SetLanguageFile(std::string());
}

QTEST_MAIN(TestAboutBox)
#include "tst_aboutbox.moc"
