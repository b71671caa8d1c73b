// The window as a surveyor uses it: systems chosen from the combos, points
// typed into the calculator, control points typed into the grid, a task
// saved, replaced and opened again. Every dialog goes through the seam.
#include "app/DorvikMain.h"
#include "app/TransformSetup.h"
#include "engine/ProjList.h"
#include "engine/Transform.h"
#include "foundation/AppIniFile.h"
#include "foundation/NvLang.h"
#include "foundation/SafeFile.h"
#include "foundation/gui/DialogSeam.h"
#include "foundation/gui/FormState.h"
#include "foundation/gui/LangForms.h"
#include "foundation/gui/NvGrid.h"
#include "foundation/gui/ValEdit.h"

#include <QAction>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <filesystem>
#include <memory>

namespace fs = std::filesystem;

class TstQaWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> scratch;
    std::string binDir;
    QStringList messages;
    QString dialogFile;

    template <class T> static T* C(QObject& form, const char* name)
    {
        T* c = form.findChild<T*>(QLatin1String(name));
        if (!c)
            qFatal("no control %s", name);
        return c;
    }

    std::string Scratch(const std::string& name) const
    {
        return scratch->path().toStdString() + "/" + name;
    }

    std::unique_ptr<TDorvikFrm> Open()
    {
        auto form = std::make_unique<TDorvikFrm>();
        form->show();
        if (!QTest::qWaitForWindowExposed(form.get()))
            qFatal("window not exposed");
        return form;
    }

    // Picks an item of a system combo with the keyboard, as a user does.
    static void Choose(QComboBox* combo, const QString& name)
    {
        const int target = combo->findText(name);
        QVERIFY(target >= 0);
        combo->setFocus();
        if (combo->currentIndex() < 0)
            QTest::keyClick(combo, Qt::Key_Home);
        while (combo->currentIndex() < target)
            QTest::keyClick(combo, Qt::Key_Down);
        while (combo->currentIndex() > target)
            QTest::keyClick(combo, Qt::Key_Up);
        QCOMPARE(combo->currentText(), name);
    }

    static void Type(QLineEdit* edit, const QString& text)
    {
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, text);
    }

    static void Calc(TDorvikFrm& form, const QString& xp, const QString& yp)
    {
        Type(C<QLineEdit>(form, "ValEditXp"), xp);
        Type(C<QLineEdit>(form, "ValEditYp"), yp);
        QTest::mouseClick(C<QPushButton>(form, "ButtonCalc"), Qt::LeftButton);
    }

    static QString Result(TDorvikFrm& form)
    {
        return C<QLineEdit>(form, "EditXw")->text() + " " + C<QLineEdit>(form, "EditYw")->text();
    }

    // Four control points related by a shift of (+1000, -2000).
    static void TypeShiftPoints(TDorvikFrm& form, double dx, double dy)
    {
        TNvGrid* g = C<TNvGrid>(form, "CalGrd");
        const double pts[4][2] = {{5500000, 6500000}, {5501000, 6500000},
                                  {5500000, 6501000}, {5501000, 6501000}};
        g->SetRowCount(5);
        for (int r = 1; r <= 4; ++r) {
            g->SetCells(1, r, "P" + std::to_string(r));
            g->SetCells(2, r, FloatToStrNoNegZero(pts[r - 1][0], 3));
            g->SetCells(3, r, FloatToStrNoNegZero(pts[r - 1][1], 3));
            g->SetCells(4, r, "W" + std::to_string(r));
            g->SetCells(5, r, FloatToStrNoNegZero(pts[r - 1][0] + dx, 3));
            g->SetCells(6, r, FloatToStrNoNegZero(pts[r - 1][1] + dy, 3));
        }
    }

    void UseHelmert(TDorvikFrm& form)
    {
        QTest::mouseClick(C<QRadioButton>(form, "RadioButtonTtPoints"), Qt::LeftButton);
        auto* methods = C<QComboBox>(form, "ComboBoxTransMet");
        methods->setCurrentIndex(0);
    }

private slots:
    void initTestCase()
    {
        AppIniFileStartup();
        NvLangStartup();
        InstallFormTranslator();
        TransformStartup();
    }

    void cleanupTestCase()
    {
        TransformShutdown();
        NvLangShutdown();
        AppIniFileShutdown();
    }

    void init()
    {
        scratch = std::make_unique<QTemporaryDir>();
        QVERIFY(scratch->isValid());
        const QByteArray root = scratch->path().toUtf8();
        qputenv("XDG_CONFIG_HOME", root + "/config");
        qputenv("XDG_DATA_HOME", root + "/data");
        qputenv("XDG_DATA_DIRS", root + "/common");
        qputenv("DORVIK_TEMP_DIR", root + "/tmp");
        qputenv("DORVIK_REGISTRY_USER", root + "/reg-user");
        qputenv("DORVIK_REGISTRY_MACHINE", root + "/reg-machine");
        binDir = Scratch("bin/");
        fs::create_directories(binDir + "Transf");
        fs::copy_file(std::string(DORVIK_BIN_DIR) + "/Transf/proj.txt", binDir + "Transf/proj.txt");
        fs::copy_file(std::string(DORVIK_BIN_DIR) + "/_new.tr_", binDir + "_new.tr_");
        SetProgramPath(binDir + "Dorvik");
        TransfDir.clear();
        TransformSetupReset();
        DorvikMainStartup();
        messages.clear();
        dialogFile.clear();
        SetMessageResponder([this](const TMessageRequest& r) {
            messages << r.text;
            return int(mrYes);
        });
        SetModalResponder([this](QDialog& d) {
            auto* dialog = qobject_cast<QFileDialog*>(&d);
            if (!dialog || dialogFile.isEmpty())
                return int(QDialog::Rejected);
            dialog->selectFile(dialogFile);
            return int(QDialog::Accepted);
        });
    }

    void cleanup()
    {
        SetMessageResponder(nullptr);
        SetModalResponder(nullptr);
        DorvikMainShutdown();
        TransformSetupReset();
        scratch.reset();
    }

    // Values checked against cs2cs with the definitions of the list file.
    void calculatorBetweenSystems_data()
    {
        QTest::addColumn<QString>("src");
        QTest::addColumn<QString>("dst");
        QTest::addColumn<QString>("xp");
        QTest::addColumn<QString>("yp");
        QTest::addColumn<QString>("expected");
        QTest::newRow("1992 to 2000/7, decimal comma")
            << "1992" << "2000/7" << "512345,678" << "634567,890" << "5814123.123 7498726.610";
        QTest::newRow("2000/7 to 1992")
            << "2000/7" << "1992" << "5814123.123" << "7498726.610" << "512345.678 634567.890";
        QTest::newRow("1992 to WGS 84 degrees")
            << "1992" << "WGS 84" << "512345.678" << "634567.890" << "52.46037869 20.98126432";
        QTest::newRow("UTM 34N to 1992")
            << "UTM 34N" << "1992" << "5776000.12" << "512000.34" << "476483.135 648836.431";
    }

    void calculatorBetweenSystems()
    {
        QFETCH(QString, src);
        QFETCH(QString, dst);
        QFETCH(QString, xp);
        QFETCH(QString, yp);
        QFETCH(QString, expected);
        auto form = Open();
        Choose(C<QComboBox>(*form, "ComboBoxProj1"), src);
        Choose(C<QComboBox>(*form, "ComboBoxProj2"), dst);
        C<QTabWidget>(*form, "PageControl1")->setCurrentIndex(3);
        Calc(*form, xp, yp);
        QCOMPARE(Result(*form), expected);
        QVERIFY2(messages.isEmpty(), qPrintable(messages.join('|')));
    }

    // A command that changes the set-up from the calculator's tab (the
    // menus reach every tab) must not leave the calculator with the old one.
    void calculatorFollowsATaskOpenedOnItsTab()
    {
        auto form = Open();
        UseHelmert(*form);
        TypeShiftPoints(*form, 1000, -2000);
        C<QTabWidget>(*form, "PageControl1")->setCurrentIndex(3);
        Calc(*form, "5500500", "6500500");
        QCOMPARE(Result(*form), QString("5501500.000 6498500.000"));

        // Another task with another shift, opened from the calculator's tab.
        const std::string other = Scratch("other.tra");
        {
            auto second = Open();
            UseHelmert(*second);
            TypeShiftPoints(*second, -300, 700);
            second->SaveFile(other);
        }
        dialogFile = QString::fromStdString(other);
        C<QAction>(*form, "MenuItemOpenTransformationTask")->trigger();
        QCOMPARE(form->activefilepath(), other);
        QCOMPARE(C<QTabWidget>(*form, "PageControl1")->currentIndex(), 3);
        Calc(*form, "5500500", "6500500");
        QCOMPARE(Result(*form), QString("5500200.000 6501200.000"));
    }

    void calculatorFollowsSwappedSystems()
    {
        auto form = Open();
        UseHelmert(*form);
        TypeShiftPoints(*form, 1000, -2000);
        C<QTabWidget>(*form, "PageControl1")->setCurrentIndex(3);
        Calc(*form, "5500500", "6500500");
        QCOMPARE(Result(*form), QString("5501500.000 6498500.000"));
        C<QAction>(*form, "MenuItemSwapProjections")->trigger();
        Calc(*form, "5501500", "6498500");
        QCOMPARE(Result(*form), QString("5500500.000 6500500.000"));
    }

    // Save, New, Open: the controls come back as they were saved.
    void taskRoundTripThroughTheMenus()
    {
        auto form = Open();
        Choose(C<QComboBox>(*form, "ComboBoxProj1"), "1965/3");
        Choose(C<QComboBox>(*form, "ComboBoxProj2"), "1992");
        UseHelmert(*form);
        TypeShiftPoints(*form, 12.5, -7.25);
        C<QComboBox>(*form, "ComboBoxTransMet")->setCurrentIndex(1);
        const std::string task = Scratch("zadanie ż.tra");
        dialogFile = QString::fromStdString(task);
        C<QAction>(*form, "MenuItemSaveTransformationTaskAs")->trigger();
        QCOMPARE(form->activefilepath(), task);
        const std::string saved = [&] { std::string b; ReadFileBytes(task, b); return b; }();

        C<QAction>(*form, "MenuItemNewTransformationTask")->trigger();
        QVERIFY(form->activefilepath().empty());
        QCOMPARE(C<TNvGrid>(*form, "CalGrd")->Cells(2, 1), std::string());
        QVERIFY(C<QRadioButton>(*form, "RadioButtonTtProj")->isChecked());

        C<QAction>(*form, "MenuItemOpenTransformationTask")->trigger();
        QCOMPARE(form->activefilepath(), task);
        QCOMPARE(C<QComboBox>(*form, "ComboBoxProj1")->currentText(), QString("1965/3"));
        QCOMPARE(C<QComboBox>(*form, "ComboBoxProj2")->currentText(), QString("1992"));
        QCOMPARE(C<QComboBox>(*form, "ComboBoxTransMet")->currentIndex(), 1);
        QVERIFY(C<QRadioButton>(*form, "RadioButtonTtPoints")->isChecked());
        QCOMPARE(C<TNvGrid>(*form, "CalGrd")->Cells(5, 4), std::string("5501012.500"));
        form->SaveFile(Scratch("again.tra"));
        std::string again;
        ReadFileBytes(Scratch("again.tra"), again);
        QCOMPARE(again, saved);
        QVERIFY2(messages.isEmpty(), qPrintable(messages.join('|')));
    }
};

QTEST_MAIN(TstQaWindow)
#include "tst_qa_window.moc"
