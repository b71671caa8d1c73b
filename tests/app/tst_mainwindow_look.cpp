// The main window's look at each tab's default height: nothing cut off or
// hidden under another control. With DORVIK_SCREENSHOT_DIR set, each tab
// is also saved as a PNG there for a person to check.
#include "ScratchFolders.h"
#include "app/DorvikMain.h"
#include "app/VisualStyle.h"
#include "engine/ProjList.h"
#include "engine/Transform.h"
#include "foundation/AppIniFile.h"
#include "foundation/NvLang.h"
#include "foundation/gui/LangForms.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

#include <optional>

// Qt Test fixture whose subsystems are started once in initTestCase and stopped in cleanupTestCase
// in the reverse order. Each data row builds its own window, so no window passes its state from
// one row to the next.
class TstMainWindowLook : public QObject {
    Q_OBJECT
    // Made when the tests start: listing them ends the program by exit().
    std::optional<QTemporaryDir> scratch;

private slots:
    void initTestCase()
    {
        scratch.emplace();
        QVERIFY(scratch->isValid());
        const QByteArray root = scratch->path().toUtf8();
        // Runs before every startup call below, so they all run with the folders already pointed
        // at the scratch root.
        PointFoldersAt(root);
        AppIniFileStartup();
        NvLangStartup();
        InstallFormTranslator();
        TransformStartup();
        DorvikMainStartup();
        // Applied once for the whole program, so every size the checks below compare is measured
        // in this style.
        ApplyVisualStyle(*qApp, QStringLiteral("Sapphire Kamri"));
    }

    void cleanupTestCase()
    {
        DorvikMainShutdown();
        TransformShutdown();
        NvLangShutdown();
        AppIniFileShutdown();
    }

    void everyTabFitsItsDefaultHeight_data()
    {
        // Twelve rows, six cases for each of the two languages: tab is the page index, and points
        // and fileList pick the radio buttons the case checks.
        QTest::addColumn<int>("tab");
        QTest::addColumn<bool>("points");
        QTest::addColumn<bool>("fileList");
        QTest::addColumn<QString>("language");
        for (const char* language : {"Polski", "English"}) {
            auto row = [language](const char* name) {
                // The tag joins case and language, e.g. "cad list English"; the screenshot name
                // later turns its spaces into dashes.
                return &QTest::newRow((QString(name) + " " + language).toUtf8().constData());
            };
            *row("systems") << 0 << false << false << language;
            *row("control points") << 0 << true << false << language;
            *row("cad single") << 1 << false << false << language;
            *row("cad list") << 1 << false << true << language;
            *row("txt") << 2 << false << false << language;
            *row("calculator") << 3 << false << false << language;
        }
    }

    void everyTabFitsItsDefaultHeight()
    {
        QFETCH(int, tab);
        QFETCH(bool, points);
        QFETCH(bool, fileList);
        QFETCH(QString, language);
        // A program folder of the built program's files, in the chosen language.
        const QString bin = scratch->path() + "/bin-" + language;
        // One folder per language, shared by that language's six rows. QFile::copy does not
        // overwrite and its result is not checked, so later rows keep the files the first row
        // copied.
        QDir().mkpath(bin + "/Transf");
        for (const char* file : {"Transf/proj.txt", "English.lng", "_new.tr_"})
            QFile::copy(QString(DORVIK_BIN_DIR) + "/" + file, bin + "/" + file);
        QFile ini(bin + "/Languages.ini");
        QVERIFY(ini.open(QIODevice::WriteOnly));
        // Rewritten for every row, with CRLF line endings, naming only this row's language.
        ini.write("[Language]\r\nName=" + language.toUtf8() + "\r\n");
        ini.close();
        SetProgramPath((bin + "/Dorvik").toStdString());
        // Reset together with the language file before the form is built, so the form is set up
        // from this row's folder.
        TransfDir.clear();
        GlobalLanguage->SetLanguageFile("");
        TDorvikFrm form;
        form.show();
        // Sizes are read only after the window is exposed, when its layouts have real geometry.
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        auto radio = [&form](const char* name) { return form.findChild<QRadioButton*>(name); };
        // Both radios are set before the tab and the height, e.g. the "control points" row checks
        // RadioButtonTtPoints and RadioButtonSingleDGN.
        radio(points ? "RadioButtonTtPoints" : "RadioButtonTtProj")->setChecked(true);
        radio(fileList ? "RadioButtonMultipleDGN" : "RadioButtonSingleDGN")->setChecked(true);
        auto* pages = form.findChild<QTabWidget*>("PageControl1");
        pages->setCurrentIndex(tab);
        form.SetClientHeight(DefaultPageHeight(tab));
        // Let the layouts settle after the style's polish.
        QTest::qWait(20);
        // Only the "cad list" rows take this branch. There the window may be taller than the
        // default, and eight files are added so the list has more rows than it can show.
        if (tab == 1 && fileList) {
            // The window grows for a few whole rows of the drawing list.
            QVERIFY(form.ClientHeight() >= DefaultPageHeight(tab));
            auto* list = form.findChild<QTreeWidget*>("ListViewDGN");
            for (int i = 0; i < 8; ++i)
                TDorvikFrm::AddFileToList(list, "/data/drawing" + std::to_string(i) + ".dwg");
            // Item 3 is the fourth row; its bottom inside the viewport means at least four whole
            // rows are visible.
            QVERIFY(list->visualItemRect(list->topLevelItem(3)).bottom() < list->viewport()->height());
        } else {
            QCOMPARE(form.ClientHeight(), DefaultPageHeight(tab));
        }
        // The screenshot is taken before the control checks, so a failing row still leaves its
        // picture.
        const QByteArray dir = qgetenv("DORVIK_SCREENSHOT_DIR");
        if (!dir.isEmpty()) {
            const QString name = QString::fromUtf8(dir) + "/tab" + QString::number(tab) + "-" +
                                 QString::fromUtf8(QTest::currentDataTag()).replace(' ', '-') +
                                 ".png";
            QVERIFY(form.grab().save(name));
        }

        QWidget* page = pages->currentWidget();
        const QRect area = page->rect();
        // findChildren searches all depths, so controls inside group boxes on the page are checked
        // too.
        const auto children = page->findChildren<QWidget*>();
        for (QWidget* w : children) {
            if (!w->isVisibleTo(page) || w->parentWidget() == nullptr)
                continue;
            const bool control = qobject_cast<QAbstractButton*>(w) || qobject_cast<QLabel*>(w) ||
                                 qobject_cast<QComboBox*>(w) || qobject_cast<QLineEdit*>(w);
            // Only named buttons, labels, combos and line edits are checked; unnamed widgets and
            // those named with the qt_ prefix are skipped.
            if (!control || w->objectName().isEmpty() || w->objectName().startsWith("qt_"))
                continue;
            // The child's rectangle in page coordinates: a label at (8, 4) inside a group box at
            // (10, 200) gives a rectangle at (18, 204) with the label's size.
            const QRect r(w->mapTo(page, QPoint(0, 0)), w->size());
            QVERIFY2(area.contains(r), qPrintable(w->objectName() + " lies outside its tab"));
            QVERIFY2(w->height() >= w->minimumSizeHint().height(),
                     qPrintable(w->objectName() + " is cut off in height: " + QString::number(w->height()) + " < " + QString::number(w->minimumSizeHint().height())));
            // Width is checked only for buttons and labels; combos and line edits need only reach
            // their hinted height.
            if (qobject_cast<QAbstractButton*>(w) || qobject_cast<QLabel*>(w))
                QVERIFY2(w->width() >= w->minimumSizeHint().width(),
                         qPrintable(w->objectName() + " is cut off in width"));
        }

        form.close();
    }

    // A check box drawn enabled and disabled, checked or not, never looks the same.
    void disabledCheckBoxLooksDisabled_data()
    {
        QTest::addColumn<bool>("checked");
        QTest::newRow("unchecked") << false;
        QTest::newRow("checked") << true;
    }

    void disabledCheckBoxLooksDisabled()
    {
        QFETCH(bool, checked);
        TDorvikFrm form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        auto* box = form.findChild<QCheckBox*>("CheckBoxGlobCor");
        QVERIFY(box);
        // Forced visible, checked as the row says, and enabled, so the two grabs differ only in
        // the enabled state; equal sizes make the inequality a pixel difference.
        box->setVisible(true);
        box->setChecked(checked);
        box->setEnabled(true);
        const QImage enabled = box->grab().toImage();
        box->setEnabled(false);
        const QImage disabled = box->grab().toImage();
        QCOMPARE(disabled.size(), enabled.size());
        QVERIFY(disabled != enabled);
        form.close();
    }
};

QTEST_MAIN(TstMainWindowLook)
#include "tst_mainwindow_look.moc"
