// The main window as a new user meets it: the calculator's results, fits
// on collinear points, texts in the chosen language, Qt's own texts, the
// window list. Dialogs are answered through the seam; every folder is a
// scratch one.
#include "ScratchFolders.h"
#include "app/AboutBox.h"
#include "app/DorvikMain.h"
#include "app/ProgramStartup.h"
#include "app/QtTranslations.h"
#include "app/TransformSetup.h"
#include "engine/ProjList.h"
#include "foundation/AppIniFile.h"
#include "foundation/Download.h"
#include "foundation/FormatSettings.h"
#include "foundation/Funkcje.h"
#include "foundation/IniFile.h"
#include "foundation/NvLang.h"
#include "foundation/gui/DialogSeam.h"
#include "foundation/gui/NvGrid.h"
#include "foundation/gui/ValEdit.h"
#include "platform/Internet.h"
#include "platform/Windows.h"
#include "tests/support/FindControl.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QtTest>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>

namespace fs = std::filesystem;

// Each test opens a fresh main window from a program folder for its language. The messages vector
// records every message that the seam answers.
class TstFirstUse : public QObject {
    Q_OBJECT

    // Made when the tests start: listing them ends the program by exit().
    std::optional<QTemporaryDir> scratch;
    // Filled by the message responder set in init and emptied before each test.
    std::vector<TMessageRequest> messages;


    // A program folder of the built program's files in a language.
    void UseProgramFolder(const QString& language)
    {
        // There is one folder per language, so tests in different languages never share copied
        // files.
        const QString bin = scratch->path() + "/bin-" + language;
        QDir().mkpath(bin + "/Transf");
        // QFile::copy does not overwrite an existing file, so a second call for the same language
        // keeps the files copied the first time.
        for (const char* file : {"Transf/proj.txt", "English.lng", "_new.tr_"})
            QFile::copy(QString(DORVIK_BIN_DIR) + "/" + file, bin + "/" + file);
        QFile ini(bin + "/Languages.ini");
        QVERIFY(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ini.write("[Language]\r\nName=" + language.toUtf8() + "\r\n");
        ini.close();
        SetProgramPath((bin + "/Dorvik").toStdString());
        // Clears TransfDir and the language file, so the next form starts from this folder as the
        // program would at its start.
        TransfDir.clear();
        GlobalLanguage->SetLanguageFile("");
    }

    // The default language is "Polski". The form is shown and exposed before it is returned, and
    // qFatal ends the run if it never appears.
    std::unique_ptr<TDorvikFrm> Open(const QString& language = "Polski")
    {
        UseProgramFolder(language);
        auto form = std::make_unique<TDorvikFrm>();
        form->show();
        if (!QTest::qWaitForWindowExposed(form.get()))
            qFatal("window not exposed");
        return form;
    }

    // Row 0 is the header, so the rows fill from 1. Entries 0 and 1 go to cpColXp and the next
    // column, and entries 2 and 3 to cpColXw and the next. For example k=3 lands in cpColXw+1.
    // Values are written with three decimals.
    static void SetPoints(TDorvikFrm& form, const std::vector<std::array<double, 4>>& rows)
    {
        TNvGrid* g = C<TNvGrid>(form, "CalGrd");
        g->SetRowCount(static_cast<int>(rows.size()) + 1);
        for (std::size_t i = 0; i < rows.size(); ++i)
            for (int k = 0; k < 4; ++k)
                g->SetCells(k < 2 ? cpColXp + k : cpColXw + k - 2, static_cast<int>(i) + 1,
                            FloatToStrNoNegZero(rows[i][k], 3));
    }

    // Points in general position of a gently bent map.
    static std::vector<std::array<double, 4>> Scatter(int count)
    {
        std::vector<std::array<double, 4>> out;
        for (int k = 0; k < count; ++k) {
            // The k%4 and k/4 terms lay out a slanted grid, and the squared residues move the
            // points off it. For k=5: x=5800159 and y=7500209.
            const double x = 5800000 + 150 * (k % 4) + 9 * (k / 4) + 17 * (k * k % 5);
            const double y = 7500000 + 170 * (k / 4) - 5 * (k % 4) + 11 * (k * k % 7);
            // The product term bends the map. For k=5 it adds 1e-5*159*209, about 0.332, giving a
            // destination of (5500159.332, 7520209).
            out.push_back({x, y, x - 300000 + 1e-5 * (x - 5800000) * (y - 7500000), y + 20000});
        }
        return out;
    }

    // Selects control points as the method and then refreshes the controls so the selection takes
    // effect.
    static void UseMethod(TDorvikFrm& form, int comboIndex)
    {
        C<QRadioButton>(form, "RadioButtonTtPoints")->setChecked(true);
        C<QComboBox>(form, "ComboBoxTransMet")->setCurrentIndex(comboIndex);
        form.ControlsUpdate();
    }

    static void UseSystems(TDorvikFrm& form, const QString& src, const QString& dst)
    {
        C<QRadioButton>(form, "RadioButtonTtProj")->setChecked(true);
        auto* c1 = C<QComboBox>(form, "ComboBoxProj1");
        auto* c2 = C<QComboBox>(form, "ComboBoxProj2");
        // findText returns -1 for an unknown name, which leaves the combo with no selection.
        c1->setCurrentIndex(c1->findText(src));
        c2->setCurrentIndex(c2->findText(dst));
        form.ComboBoxProj1Change();
        form.ControlsUpdate();
    }

    static void Calculate(TDorvikFrm& form, const QString& xp, const QString& yp)
    {
        C<TValEdit>(form, "ValEditXp")->setText(xp);
        C<TValEdit>(form, "ValEditYp")->setText(yp);
        form.ButtonCalcClick();
    }

    // The result is "X|Y", so "|" means both result fields are empty.
    static QString Result(TDorvikFrm& form)
    {
        return C<QLineEdit>(form, "EditXw")->text() + "|" + C<QLineEdit>(form, "EditYw")->text();
    }

private slots:
    void initTestCase()
    {
        scratch.emplace();
        QVERIFY(scratch->isValid());
        PointFoldersAt(scratch->path().toUtf8());
        // The start-up takes the decimal separator from the locale.
        qputenv("LC_ALL", "C");
        SetDecimalSeparator(',');
        DorvikProgramStartup();
        QCOMPARE(DecimalSeparator(), '.');
    }

    void cleanupTestCase()
    {
        DorvikProgramShutdown();
    }

    void init()
    {
        TransformSetupReset();
        messages.clear();
        SetMessageResponder([this](const TMessageRequest& r) {
            messages.push_back(r);
            // A message offering No is answered mrNo; every other message is answered mrOk.
            return (r.buttons & mbNo) ? int(mrNo) : int(mrOk);
        });
        // Every modal dialog is rejected, so none waits for input.
        SetModalResponder([](QDialog&) { return int(QDialog::Rejected); });
    }

    void cleanup()
    {
        SetMessageResponder(nullptr);
        SetModalResponder(nullptr);
        SetDownloadWays({});
        SetInternetConnectedOverride({});
        AppLanguageName = "Polski";
    }

    // ---- calculator ----

    void calculatorShowsOnlyFiniteResults_data()
    {
        QTest::addColumn<bool>("points");
        QTest::addColumn<QString>("xp");
        QTest::addColumn<QString>("yp");
        QTest::addColumn<QString>("message");
        // These are the expected Polish error texts, compared word for word.
        const QString x = "Współrzędna X punktu jest poza zakresem (największa wartość: 100000000)";
        const QString y = "Współrzędna Y punktu jest poza zakresem (największa wartość: 100000000)";
        // "1e999" and "-2e400" overflow a double to infinity. 1E300 and 1E23 are finite but larger
        // than the 100000000 the message names.
        QTest::newRow("X beyond every number") << false << "1e999" << "7500000" << x;
        QTest::newRow("Y beyond every number") << true << "5800000" << "-2e400" << y;
        // Numbers no system's coordinate can be.
        QTest::newRow("X of 1E300") << false << "1E300" << "6500000" << x;
        QTest::newRow("X of 1E23") << false << "1E23" << "6500000" << x;
        QTest::newRow("Y of -1E23, control points") << true << "5800000" << "-1E23" << y;
    }

    void calculatorShowsOnlyFiniteResults()
    {
        QFETCH(bool, points);
        QFETCH(QString, xp);
        QFETCH(QString, yp);
        QFETCH(QString, message);
        auto form = Open();
        if (points) {
            SetPoints(*form, Scatter(12));
            UseMethod(*form, 2);  // second order
        } else {
            UseSystems(*form, "2000/6", "1992");
        }
        // A valid calculation first fills the results, so the final check proves that the error
        // cleared them.
        Calculate(*form, "5800000", points ? "7500000" : "6500000");
        QVERIFY(messages.empty());
        QVERIFY(!C<QLineEdit>(*form, "EditXw")->text().isEmpty());
        Calculate(*form, xp, yp);
        QCOMPARE(int(messages.size()), 1);
        QCOMPARE(messages[0].text, message);
        QCOMPARE(messages[0].type, mtError);
        QCOMPARE(Result(*form), QString("|"));
    }

    void resultsGoWhenTheSetUpChanges_data()
    {
        QTest::addColumn<QString>("change");
        for (const char* change : {"source system", "destination system", "swap systems",
                                   "global corrections", "control points", "new task",
                                   "open task", "wrong systems"})
            QTest::newRow(change) << change;
    }

    // Each change made after a valid result must clear both result fields.
    void resultsGoWhenTheSetUpChanges()
    {
        QFETCH(QString, change);
        auto form = Open();
        UseSystems(*form, "1965/1", "1992");
        Calculate(*form, "5500000", "4600000");
        QVERIFY(messages.empty());
        const QString before = Result(*form);
        QVERIFY(before.size() > 2);
        auto* src = C<QComboBox>(*form, "ComboBoxProj1");
        auto* dst = C<QComboBox>(*form, "ComboBoxProj2");
        if (change == "source system") {
            src->setCurrentIndex(src->findText("1965/2"));
            form->ComboBoxProj1Change();
        } else if (change == "destination system") {
            dst->setCurrentIndex(dst->findText("2000/6"));
            form->ComboBoxProj1Change();
        } else if (change == "swap systems") {
            form->MenuItemSwapProjectionsClick();
        } else if (change == "global corrections") {
            C<QCheckBox>(*form, "CheckBoxGlobCor")->setChecked(true);
        } else if (change == "control points") {
            C<TNvGrid>(*form, "CalGrd")->SetCells(cpColXp, 1, "5500000");
        } else if (change == "new task") {
            form->MenuItemNewTransformationTaskClick();
        } else if (change == "open task") {
            form->ReadFile(NewTaskTemplatePath());
        } else {
            // With no source system selected, the calculation must raise exactly one message.
            src->setCurrentIndex(-1);
            form->ComboBoxProj1Change();
            form->ButtonCalcClick();
            QCOMPARE(int(messages.size()), 1);
        }
        QCOMPARE(Result(*form), QString("|"));
    }

    // ---- fits ----

    void collinearControlPointsAreRefused_data()
    {
        QTest::addColumn<int>("comboIndex");
        QTest::addColumn<double>("offset");
        QTest::newRow("affine, collinear") << 1 << 0.0;
        QTest::newRow("second order, collinear") << 2 << 0.0;
        QTest::newRow("third order, collinear") << 3 << 0.0;
        QTest::newRow("bilinear, collinear") << 4 << 0.0;
        QTest::newRow("affine, within 0.1 mm of a line") << 1 << 0.0001;
        QTest::newRow("bilinear, within 0.1 mm of a line") << 4 << 0.0001;
    }

    void collinearControlPointsAreRefused()
    {
        QFETCH(int, comboIndex);
        QFETCH(double, offset);
        auto form = Open();
        // A traverse along an oblique line, as surveyed (millimetres).
        std::vector<std::array<double, 4>> rows;
        for (int n = 0; n < 14; ++n) {
            // s is the distance along the line and a alternates between +offset and -offset across
            // it. The direction (0.6, 0.8) and its normal (-0.8, 0.6) are unit vectors, so every
            // point lies within offset of one line. An offset of 0.0001 is 0.1 mm.
            const double s = 150.0 * n, a = n % 2 ? offset : -offset;
            const double x = 5801234.567 + 0.6 * s - 0.8 * a, y = 7502345.678 + 0.8 * s + 0.6 * a;
            rows.push_back({x, y, x - 300000.25 + 1e-6 * s * s, y + 200000.5});
        }
        SetPoints(*form, rows);
        UseMethod(*form, comboIndex);
        // The sentinel shows that a refused fit leaves the previous summary unchanged.
        SetupSummary = "earlier";
        QVERIFY(!form->CheckTransformSetup());
        QCOMPARE(int(messages.size()), 1);
        QCOMPARE(messages[0].type, mtError);
        QVERIFY(messages[0].text.startsWith("Nie można wyznaczyć parametrów transformacji"));
        QCOMPARE(SetupSummary, std::string("earlier"));
        // No residual is written into the grid for a refused fit.
        QVERIFY(C<TNvGrid>(*form, "CalGrd")->Cells(cpColVX, 1).empty());
    }

    // ---- language and looks ----

    void fileMenuIsPlik()
    {
        auto form = Open();
        QCOMPARE(C<QMenu>(*form, "MenuItemFile")->title(), QString("&Plik"));
    }

    void taskKeepsTheWindowsHeaderLanguage_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("sourceX");
        QTest::addColumn<bool>("newTask");
        QTest::newRow("English, new task") << "English" << "X src" << true;
        QTest::newRow("English, open task") << "English" << "X src" << false;
        QTest::newRow("Polski, open task") << "Polski" << "Xp" << false;
    }

    // The grid's header must keep the window's language after a new task or an opened task, even
    // when the task file's header cell says something else.
    void taskKeepsTheWindowsHeaderLanguage()
    {
        QFETCH(QString, language);
        QFETCH(QString, sourceX);
        QFETCH(bool, newTask);
        auto form = Open(language);
        TNvGrid* g = C<TNvGrid>(*form, "CalGrd");
        const std::vector<std::string> header = g->Naglowek();
        QCOMPARE(QString::fromStdString(TNvGridModel::Title(header[cpColXp])), sourceX);
        if (newTask) {
            form->MenuItemNewTransformationTaskClick();
        } else {
            // A task saved in the other language.
            const std::string task = scratch->path().toStdString() + "/other.tra";
            fs::copy_file(NewTaskTemplatePath(), task, fs::copy_options::overwrite_existing);
            // Overwrites header cell "2_0" in the copied task with text from neither language.
            TIniFile(task).WriteString("CalGrd", "2_0", "f3   Somewhere else");
            form->ReadFile(task);
        }
        QCOMPARE(g->Naglowek(), header);
    }

    void qtTextsFollowTheLanguage_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("cancel");
        QTest::newRow("Polski") << "Polski" << "Anuluj";
        QTest::newRow("English") << "English" << "Cancel";
    }

    void qtTextsFollowTheLanguage()
    {
        QFETCH(QString, language);
        QFETCH(QString, cancel);
        auto form = Open(language);
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), cancel);
        // A known language name maps to its Qt code, and an unknown name maps to an empty string.
        QCOMPARE(QtLanguageCode("deutsch"), std::string("de"));
        QCOMPARE(QtLanguageCode("Klingon"), std::string());
        form->close();
        // An empty name takes Qt back to its untranslated texts.
        InstallQtTranslations("");
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QString("Cancel"));
    }

    // ---- robustness ----

    void aBadIntegerInTheLanguageFileDoesNotEndTheAboutBox()
    {
        UseProgramFolder("English");
        const std::string lng = scratch->path().toStdString() + "/bad.lng";
        {
            std::ofstream out(lng, std::ios::binary);
            // The width value is not a number, while the caption line is valid.
            out << "[Translations]\r\nTAboutBox.OKButton.Width=wide\r\nTAboutBox.OKButton.Caption=Fine\r\n"
                   "[Messages]\r\n";
        }
        GlobalLanguage->SetLanguageFile(lng);
        TAboutBox box;
        QCOMPARE(box.objectName(), QString("TAboutBox"));
        const int width = C<QPushButton>(box, "OKButton")->width();
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        QCOMPARE(C<QPushButton>(box, "OKButton")->text(), QString("Fine"));
        // The bad width is ignored and the width stays as built, while the caption from the same
        // file is still applied.
        QCOMPARE(C<QPushButton>(box, "OKButton")->width(), width);
        box.close();
        GlobalLanguage->SetLanguageFile("");
    }

    void windowsAreFoundAndPutOnTop()
    {
        auto form = Open();
        // The handle found by caption must be the main window's own native id.
        const TWindowHandle handle = FindWindowByCaption("Dorvik", 1);
        QVERIFY(handle != 0);
        QCOMPARE(handle, static_cast<TWindowHandle>(form->internalWinId()));
        QCOMPARE(FindWindowByCaption("no such window", 0), TWindowHandle(0));
        // Making the window topmost is seen as the stay-on-top flag, and the window stays visible
        // through the change.
        SetWindowTopmost(handle, true);
        QVERIFY(form->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        QVERIFY(form->isVisible());
        SetWindowTopmost(FindWindowByCaption("Dorvik", 1), false);
        QVERIFY(!form->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    }
};

QTEST_MAIN(TstFirstUse)
#include "tst_firstuse.moc"
