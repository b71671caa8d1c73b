// The main window: task files, the unsaved-changes question, dropped
// files, tab heights, ControlsUpdate, languages and the command line.
// Every dialog is answered through the seam; every folder is a scratch one.
#include "ScratchFolders.h"
#include "app/DorvikMain.h"
#include "engine/ProjList.h"
#include "engine/Transform.h"
#include "foundation/AppIniFile.h"
#include "foundation/IniFile.h"
#include "foundation/NvLang.h"
#include "foundation/SafeFile.h"
#include "foundation/gui/DialogSeam.h"
#include "foundation/gui/FormState.h"
#include "foundation/gui/LangForms.h"
#include "foundation/gui/NvGrid.h"
#include "foundation/gui/ValEdit.h"
#include "tests/support/FindControl.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>

namespace fs = std::filesystem;

namespace {

// Reads the whole file through ReadFileBytes and returns the bytes unchanged, so the tests compare
// task files byte for byte, line endings included.
std::string Slurp(const std::string& path)
{
    std::string bytes;
    ReadFileBytes(path, bytes);
    return bytes;
}

// Writes in binary mode so the "\r\n" endings in the strings reach the file as given; the default
// output mode truncates any old content. The temporary stream is closed at the end of the
// statement, so the file is complete before the next line reads it.
void Spit(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// One message-box request as the message responder saw it, kept so a test can check the text, kind
// and button set after the action that raised it.
struct TSeenMessage {
    QString text;
    TMsgDlgType type;
    // The button set as a bit mask, compared against combinations such as mbYes | mbNo | mbCancel.
    unsigned buttons;
};

} // namespace

// The switches as the program's entry passes them.
static std::vector<std::string> Args(const QStringList& list)
{
    // Keeps the order of the list, because the command-line handler receives the switches in the
    // order they were given.
    std::vector<std::string> args;
    for (const QString& a : list)
        args.push_back(a.toStdString());
    return args;
}

// Each test slot runs between init and cleanup. It gets its own temporary folder holding a program
// folder, fresh responders, and a main module started for that test alone.
class TstMainWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> scratch;
    std::string binDir;  // the scratch program folder, with "/"
    std::vector<TSeenMessage> messages;
    // The reply the message responder returns for every message; init resets it to mrOk, and a
    // test sets it before the action that asks.
    int answer = mrOk;
    // Read by the modal responder for every file dialog, so one value answers both the save-as
    // dialog and the name dialog of the close question.
    QString saveAsFile;  // the file a save dialog chooses; empty: cancelled
    // Counts every file dialog the modal responder receives, accepted or rejected, so cancelled
    // attempts are counted too.
    int fileDialogs = 0;


    // With an empty name this gives the folder path with a trailing "/", which the old-task test
    // iterates.
    std::string Scratch(const std::string& name) const
    {
        return scratch->path().toStdString() + "/" + name;
    }

    // The program folder of the built program, with its list file; the
    // task template only when asked for.
    void PrepareProgramFolder(bool withTemplate)
    {
        // The list file is copied from the built program's folder. overwrite_existing lets the
        // call repeat on a folder that already holds the files.
        fs::create_directories(binDir + "Transf");
        fs::copy_file(std::string(DORVIK_BIN_DIR) + "/Transf/proj.txt", binDir + "Transf/proj.txt",
                      fs::copy_options::overwrite_existing);
        // Only with the template does the new-task action reset the controls and closing compare
        // against it; without it neither asks, as one test shows.
        if (withTemplate)
            fs::copy_file(std::string(DORVIK_BIN_DIR) + "/_new.tr_", binDir + "_new.tr_",
                          fs::copy_options::overwrite_existing);
    }

    // A shown window, started as the program starts it.
    std::unique_ptr<TDorvikFrm> Open()
    {
        // The window is shown and exposed before it is returned, because several checks use
        // isVisible, which is false on a window that was never shown.
        auto form = std::make_unique<TDorvikFrm>();
        form->show();
        // qFatal ends the whole run, since no later check means anything on a window that never
        // appeared.
        if (!QTest::qWaitForWindowExposed(form.get()))
            qFatal("window not exposed");
        return form;
    }

    void FillGrid(TDorvikFrm& form, int dataRows)
    {
        // Row 0 is the header, so the grid gets one row more than the data. For example, dataRows
        // 3 gives RowCount 4, and row 2 holds "P2", "5002.125", "7002.5" and say "hi" 2. The
        // quotes test how the task file writes cell text.
        auto* grid = C<TNvGrid>(form, "CalGrd");
        grid->SetRowCount(dataRows + 1);
        for (int r = 1; r <= dataRows; ++r) {
            grid->SetCells(1, r, "P" + std::to_string(r));
            grid->SetCells(2, r, std::to_string(5000 + r) + ".125");
            grid->SetCells(3, r, std::to_string(7000 + r) + ".5");
            grid->SetCells(4, r, "say \"hi\" " + std::to_string(r));
        }
    }

private slots:
    // Starts the shared services once for the whole run, settings first; cleanupTestCase shuts
    // them down in reverse order.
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

    // Runs before every test slot, including each data row. Every test therefore starts with an
    // empty scratch tree, default settings and no messages.
    void init()
    {
        scratch = std::make_unique<QTemporaryDir>();
        // A failed QVERIFY here skips the test, rather than letting it write outside a scratch
        // folder.
        QVERIFY(scratch->isValid());
        const QByteArray root = scratch->path().toUtf8();
        // Points the program's settings and data folders at the scratch root, so no test touches
        // the user's real folders.
        PointFoldersAt(root);
        binDir = Scratch("bin/");
        fs::create_directories(binDir);
        // The program path decides the program folder, so Languages.ini, the language files, the
        // template and Transf/proj.txt are all looked for under binDir.
        SetProgramPath(binDir + "Dorvik");
        // Cleared so the list folder of the previous test, whose scratch tree is gone, is not
        // kept.
        TransfDir.clear();
        PrepareProgramFolder(true);
        // Started only after the folder is prepared, so the start-up sees the list file and the
        // template.
        DorvikMainStartup();
        // GlobalLanguage can be null, hence the guard. The language file is emptied so a language
        // chosen by an earlier test does not carry over.
        if (GlobalLanguage)
            GlobalLanguage->SetLanguageFile("");
        // No CAD reader is installed, so ControlsUpdate sees no CAD platform unless a test
        // installs one.
        SetCadLinkViewReader(nullptr);
        messages.clear();
        answer = mrOk;
        saveAsFile.clear();
        fileDialogs = 0;
        // Every message box is recorded and answered with the current value of answer; nothing is
        // shown on screen.
        SetMessageResponder([this](const TMessageRequest& r) {
            messages.push_back({r.text, r.type, r.buttons});
            return answer;
        });
        // Dialogs other than file dialogs are always rejected. A file dialog is counted, then
        // rejected when saveAsFile is empty, or accepted with saveAsFile selected as the chosen
        // file.
        SetModalResponder([this](QDialog& d) {
            auto* dialog = qobject_cast<QFileDialog*>(&d);
            if (!dialog)
                return int(QDialog::Rejected);
            ++fileDialogs;
            if (saveAsFile.isEmpty())
                return int(QDialog::Rejected);
            dialog->selectFile(saveAsFile);
            return int(QDialog::Accepted);
        });
    }

    // Undoes init. The scratch folder is deleted last, only after DorvikMainShutdown has run.
    void cleanup()
    {
        SetMessageResponder(nullptr);
        SetModalResponder(nullptr);
        SetCadLinkViewReader(nullptr);
        DorvikMainShutdown();
        scratch.reset();
    }

    // ---- the template and the first showing ----

    void shippedTemplateHoldsTheStartState()
    {
        // The window in its start state must match the shipped template, since that comparison
        // decides whether closing asks about unsaved changes.
        auto form = Open();
        // The comparison the close question makes.
        QVERIFY(ControlsMatchIni(TIniFile(NewTaskTemplatePath()), form->TaskControls()));
        // And nothing else: a task saved from the start state is the template.
        form->SaveFile(Scratch("start.tra"));
        // Byte equality shows that saving writes exactly the template's sections, keys and order,
        // with nothing added.
        QCOMPARE(Slurp(Scratch("start.tra")), Slurp(NewTaskTemplatePath()));
    }

    void firstShowingFillsTextsAndSystems()
    {
        // No language file is present, so the Polish captions built into the forms are expected.
        auto form = Open();
        QCOMPARE(form->windowTitle(), QString("Dorvik 2021"));
        QCOMPARE(C<QLabel>(*form, "LabelSrcProj")->text(), QString("Układ pierwotny:"));
        QCOMPARE(C<QLabel>(*form, "LabelDstProj2")->text(), QString("Układ wtórny:"));
        QCOMPARE(C<QPushButton>(*form, "BtnTransformTxtNow")->text(), QString("Start!"));
        QCOMPARE(C<QPushButton>(*form, "BtnAddFilesCAD")->text(), QString("Dodaj..."));
        // The grid's picture buttons are named by their hints.
        const auto tools = C<QWidget>(*form, "PanelCp")->findChildren<QToolButton*>();
        // At least six picture buttons; the loop requires that each has an accessible name equal
        // to its tooltip.
        QVERIFY(tools.size() >= 6);
        for (QToolButton* b : tools)
            QVERIFY2(!b->accessibleName().isEmpty() && b->accessibleName() == b->toolTip(),
                     qPrintable(b->objectName()));
        QCOMPARE(C<QToolButton>(*form, "ButtonGetPoint")->accessibleName(),
                 QString("Pobierz współrzędne przez kliknięcie na rysunku"));
        auto* methods = C<QComboBox>(*form, "ComboBoxTransMet");
        // Five transformation methods, the first chosen at start.
        QCOMPARE(methods->count(), 5);
        QCOMPARE(methods->currentIndex(), 0);
        QCOMPARE(methods->itemText(4), QString("dwuliniowa (bilinear)"));
        // The header is compared entry by entry, including each entry's leading format part.
        const std::vector<std::string> header = C<TNvGrid>(*form, "CalGrd")->Naglowek();
        const std::vector<std::string> expected = {
            "t   ll.p.", "t   lNumer p.", "f3   Xp", "f3   Yp", "t   lNumer w.",
            "f3   Xw", "f3   Yw", "f3   odch. X", "f3   odch. Y", "f3   odch. XY"};
        QVERIFY(header == expected);
        // The info memo must hold text of more than one line once the window is shown.
        QVERIFY(C<QPlainTextEdit>(*form, "MemoTxtTransInfo")->toPlainText().contains('\n'));
        // The systems come from the list file, in its order, with no selection.
        auto* src = C<QComboBox>(*form, "ComboBoxProj1");
        // The combo must list the names from the list file, in the file's order, with no system
        // chosen.
        const std::vector<std::string> names = GetProjectionNames(true);
        QCOMPARE(src->count(), int(names.size()));
        QCOMPARE(src->itemText(0).toStdString(), names.front());
        QCOMPARE(src->currentIndex(), -1);
        QCOMPARE(C<QComboBox>(*form, "ComboBoxProj2")->count(), int(names.size()));
        // Visible under the default Polish language; the English test below expects it hidden.
        QVERIFY(C<QCheckBox>(*form, "CheckBoxGlobCor")->isVisibleTo(form.get()));
        // A normal start raises no message at all.
        QVERIFY(messages.empty());
    }

    void languageFileTranslatesCaptionsAndMessages()
    {
        // HelpFile names a file that is not copied into the program folder, so HelpFilePath is
        // expected to stay empty.
        Spit(binDir + "Languages.ini", "[Language]\r\nName=English\r\nHelpFile=none.chm\r\n");
        fs::copy_file(std::string(DORVIK_BIN_DIR) + "/English.lng", binDir + "English.lng");
        auto form = Open();
        QCOMPARE(AppLanguageName, std::string("English"));
        QVERIFY(HelpFilePath.empty());
        QCOMPARE(C<QPushButton>(*form, "ButtonCalc")->text(), QString("Calculate"));
        QCOMPARE(C<QLabel>(*form, "LabelSrcProj")->text(), QString("Source system:"));
        QCOMPARE(C<QToolButton>(*form, "ButtonGetPoint")->accessibleName(),
                 QString("Take coordinates by clicking in the drawing"));
        QCOMPARE(C<QMenu>(*form, "MenuItemFile")->title(), QString("&File"));
        auto* pages = C<QTabWidget>(*form, "PageControl1");
        // Tab 3 is the calculator page.
        QCOMPARE(pages->tabText(3), QString("Calculator"));
        QCOMPARE(C<QComboBox>(*form, "ComboBoxTransMet")->itemText(0),
                 QString("similarity (Helmert)"));
        // The 1965 corrections are a Polish matter.
        QVERIFY(!C<QCheckBox>(*form, "CheckBoxGlobCor")->isVisibleTo(form.get()));
    }

    // Checks that the English language file does not name controls that no longer exist on the
    // main form.
    void everyTranslatedPathNamesAControl()
    {
        auto form = Open();
        const TIniFile lng(std::string(DORVIK_BIN_DIR) + "/English.lng");
        const std::vector<std::string> keys = lng.ReadSection("Translations");
        // More than fifty keys shows that the section was really read; an empty result would pass
        // the loop trivially.
        QVERIFY(keys.size() > 50);
        for (const std::string& key : keys) {
            // Keys have the form form.control.property. split always returns at least one part, so
            // parts[0] is always safe to read.
            const QStringList parts = QString::fromStdString(key).split('.');
            // The other forms' entries are checked with those forms open.
            if (parts[0] != "DorvikFrm")
                continue;
            QVERIFY2(parts.size() == 3, key.c_str());
            // The middle part must name an object on the form, and the entry must carry a
            // non-empty translation.
            QVERIFY2(form->findChild<QObject*>(parts[1]) != nullptr, key.c_str());
            QVERIFY2(!lng.ReadString("Translations", key, "").empty(), key.c_str());
        }
    }

    void refillingTheSystemsKeepsWhatIsStillListed()
    {
        auto form = Open();
        auto* src = C<QComboBox>(*form, "ComboBoxProj1");
        auto* dst = C<QComboBox>(*form, "ComboBoxProj2");
        // "2000/7" as source and "1992" as destination, so the refill can be seen to keep one
        // selection and drop the other.
        src->setCurrentIndex(src->findText("2000/7"));
        dst->setCurrentIndex(dst->findText("1992"));
        QVERIFY(src->currentIndex() >= 0 && dst->currentIndex() >= 0);
        // Switch "1992" off in the list file; "2000/7" stays.
        std::string list = Slurp(binDir + "Transf/proj.txt");
        // The search needs the "1992" entry to follow a newline and be followed by a blank. A "#"
        // placed at the start of that line switches it off.
        const size_t at = list.find("\n1992 ");
        QVERIFY(at != std::string::npos);
        list.insert(at + 1, "#");
        Spit(binDir + "Transf/proj.txt", list);
        const int before = src->count();
        // Refilling from the edited list leaves one name fewer in both combos. The source keeps
        // "2000/7", and the destination, whose system is gone, has nothing chosen.
        form->FillProjectionCombos();
        QCOMPARE(src->count(), before - 1);
        QCOMPARE(dst->count(), before - 1);
        QCOMPARE(src->currentText(), QString("2000/7"));
        QCOMPARE(dst->currentIndex(), -1);
    }

    // The list file edited in another program while the list dialog is
    // open: the systems follow it once the dialog closes, though the
    // dialog itself changed nothing.
    void listEditedOutsideTheDialogReachesTheSystems()
    {
        auto form = Open();
        auto* src = C<QComboBox>(*form, "ComboBoxProj1");
        const int before = src->count();
        QVERIFY(src->findText("1992") >= 0);
        // Replaces the init responder for this test only: while the dialog is "open", the list
        // file is edited on disk and the dialog is rejected. init installs the usual responder
        // again for the next test.
        SetModalResponder([](QDialog& d) {
            const std::string path = TransfDir + "/proj.txt";
            std::string list = Slurp(path);
            const size_t at = list.find("\n1992 ");
            if (at == std::string::npos)
                return int(QDialog::Rejected);
            list.insert(at + 1, "#");
            Spit(path, list);
            d.reject();
            return int(QDialog::Rejected);
        });
        // Once the dialog returns, the combos must follow the file, although the dialog itself was
        // rejected.
        C<QAction>(*form, "MenuItemManageProjections")->trigger();
        QCOMPARE(src->count(), before - 1);
        QCOMPARE(src->findText("1992"), -1);
    }

    void withoutAListFileTheBuiltInSystemsStay()
    {
        // With no list folder, the window keeps its 11 built-in systems, from "1965/1" to "1992",
        // and none is chosen.
        fs::remove_all(binDir + "Transf");
        auto form = Open();
        auto* src = C<QComboBox>(*form, "ComboBoxProj1");
        QCOMPARE(src->count(), 11);
        QCOMPARE(src->itemText(0), QString("1965/1"));
        QCOMPARE(src->itemText(10), QString("1992"));
        QCOMPARE(src->currentIndex(), -1);
        // The list routine reported the missing list itself.
        QCOMPARE(int(messages.size()), 1);
        QCOMPARE(messages[0].type, mtError);
    }

    // ---- caption ----

    void captionFollowsTheTaskFile_data()
    {
        // An empty path gives the bare caption. Otherwise only the file name, blanks kept and
        // folders dropped, appears in brackets.
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("caption");
        QTest::newRow("new task") << "" << "Dorvik 2021";
        QTest::newRow("open task") << "/some/folder/zad.tra" << "Dorvik 2021 [zad.tra]";
        QTest::newRow("blank in name") << "/a b/moje zadanie.tra" << "Dorvik 2021 [moje zadanie.tra]";
    }

    void captionFollowsTheTaskFile()
    {
        QFETCH(QString, path);
        QFETCH(QString, caption);
        auto form = Open();
        // One call sets both the stored path and the caption, and the path reads back unchanged.
        form->Setactivefilepath(path.toStdString());
        QCOMPARE(form->windowTitle(), caption);
        QCOMPARE(form->activefilepath(), path.toStdString());
    }

    void saveAsWritesTheTaskAndShowsItsName()
    {
        auto form = Open();
        fs::create_directories(Scratch("tasks"));
        // Makes the modal responder accept the save-as dialog with this file.
        saveAsFile = QString::fromStdString(Scratch("tasks/zad.tra"));
        C<QAction>(*form, "MenuItemSaveTransformationTaskAs")->trigger();
        // Exactly one file dialog was shown, for the name.
        QCOMPARE(fileDialogs, 1);
        QVERIFY(fs::exists(Scratch("tasks/zad.tra")));
        QCOMPARE(form->windowTitle(), QString("Dorvik 2021 [zad.tra]"));
        QCOMPARE(form->activefilepath(), Scratch("tasks/zad.tra"));
        // Save now writes the open task without asking for a name.
        C<QCheckBox>(*form, "CheckBoxHausbrandt")->setChecked(true);
        // With a task open, Save writes straight to it, so the dialog count stays at 1 and the
        // file holds the new check.
        C<QAction>(*form, "MenuItemSaveTransformationTask")->trigger();
        QCOMPARE(fileDialogs, 1);
        QVERIFY(TIniFile(Scratch("tasks/zad.tra")).ReadBool("TCheckBox", "CheckBoxHausbrandt", false));
    }

    void savingIntoAMissingFolderKeepsTheTaskOpen()
    {
        auto form = Open();
        // The chosen folder does not exist. The save must fail with one error, keeping the path
        // empty and the caption bare.
        saveAsFile = QString::fromStdString(Scratch("no/such/folder/zad.tra"));
        C<QAction>(*form, "MenuItemSaveTransformationTaskAs")->trigger();
        QCOMPARE(form->activefilepath(), std::string());
        QCOMPARE(form->windowTitle(), QString("Dorvik 2021"));
        QCOMPARE(int(messages.size()), 1);
        QCOMPARE(messages[0].type, mtError);
    }

    // ---- task files ----

    void taskSavedAndLoadedIsByteExact()
    {
        // The first window lives only inside the inner braces, so it is destroyed before the
        // second window reads the file.
        std::string first;
        {
            auto form = Open();
            FillGrid(*form, 3);
            C<QRadioButton>(*form, "RadioButtonTtPoints")->setChecked(true);
            C<QCheckBox>(*form, "CheckBoxHausbrandt")->setChecked(true);
            C<QCheckBox>(*form, "CheckBoxProcessImages")->setChecked(false);
            // Text with a decimal comma, which must come back exactly as typed.
            C<TValEdit>(*form, "ValEditMsGlobalOriginX")->setText("12,5");
            // Index 3 in control-points mode. By the rule in controlsFollowTheChoices (index plus
            // one, in points mode), this gives TransformMethod 4 after loading.
            C<QComboBox>(*form, "ComboBoxTransMet")->setCurrentIndex(3);
            C<QComboBox>(*form, "ComboBoxProj1")->setCurrentIndex(2);
            C<QComboBox>(*form, "ComboBoxProj2")->setCurrentIndex(0);
            form->SaveFile(Scratch("a.tra"));
            first = Slurp(Scratch("a.tra"));
        }
        auto form = Open();
        // Loading must restore every task control, including the quoted cell text.
        form->ReadFile(Scratch("a.tra"));
        QVERIFY(ControlsMatchIni(TIniFile(Scratch("a.tra")), form->TaskControls()));
        QCOMPARE(C<TNvGrid>(*form, "CalGrd")->Cells(4, 2), std::string("say \"hi\" 2"));
        QCOMPARE(C<TValEdit>(*form, "ValEditMsGlobalOriginX")->text(), QString("12,5"));
        // The control-points panel is visible again because the points mode was restored.
        QVERIFY(C<QWidget>(*form, "PanelCp")->isVisibleTo(form.get()));
        QVERIFY(C<QTabWidget>(*form, "PageControl1")->isVisible());
        QCOMPARE(TransformMethod, 4);
        form->SaveFile(Scratch("b.tra"));
        // Saving the loaded task again must reproduce the first file byte for byte.
        QCOMPARE(Slurp(Scratch("b.tra")), first);
        QVERIFY(messages.empty());
    }

    void savingOverAnOldTaskLeavesNothingOfIt()
    {
        // An old file with a foreign section and a stale grid size.
        Spit(Scratch("old.tra"), "[Foreign]\r\nkey=value\r\n[CalGrd]\r\nRowCount=9\r\nColCount=3\r\n");
        auto form = Open();
        form->SaveFile(Scratch("old.tra"));
        // After the save the file equals the template, so saving replaces the whole file and keeps
        // nothing from the old one.
        QCOMPARE(Slurp(Scratch("old.tra")), Slurp(NewTaskTemplatePath()));
        // No ".tmp" file may be left in the scratch folder after the save.
        for (const auto& entry : fs::directory_iterator(Scratch("")))
            QVERIFY2(entry.path().extension() != ".tmp", "a temporary file was left behind");
    }

    // warningKey "1" marks the wording that starts with "Obsługa układów", and "2" the other one.
    // In the rows, a disabled name with the other name disabled or empty gives "1", and one
    // disabled name beside a listed one gives "2". Control-points mode gives no warning.
    void loadingRestoresSystemNamesAndWarnsOfMissingOnes_data()
    {
        QTest::addColumn<QString>("name1");
        QTest::addColumn<QString>("name2");
        QTest::addColumn<bool>("betweenSystems");
        QTest::addColumn<QString>("warningKey");  // empty: no warning
        QTest::addColumn<QString>("missingNamed");
        QTest::newRow("no systems stored") << "" << "" << true << "" << "";
        QTest::newRow("both present, any case") << "2000/7" << "1992" << true << "" << "";
        QTest::newRow("source disabled, between systems")
            << "1965/9" << "1992" << true << "2" << "1965/9";
        QTest::newRow("destination disabled, between systems")
            << "1992" << "Stary" << true << "2" << "Stary";
        QTest::newRow("source disabled, control points") << "1965/9" << "1992" << false << "" << "";
        QTest::newRow("both disabled") << "Ala" << "Ola" << true << "1" << "Ala";
        QTest::newRow("one disabled, other empty") << "Ala" << "" << true << "1" << "Ala";
    }

    void loadingRestoresSystemNamesAndWarnsOfMissingOnes()
    {
        QFETCH(QString, name1);
        QFETCH(QString, name2);
        QFETCH(bool, betweenSystems);
        QFETCH(QString, warningKey);
        QFETCH(QString, missingNamed);
        // The task starts as the template, and the mode and the two system names are then written
        // into it.
        std::string task = Slurp(NewTaskTemplatePath());
        {
            // The inner braces end the TIniFile's life before the form reads the file.
            TIniFile ini(Scratch("t.tra"));
            Spit(Scratch("t.tra"), task);
            ini.WriteBool("TRadioButton", "RadioButtonTtProj", betweenSystems);
            ini.WriteBool("TRadioButton", "RadioButtonTtPoints", !betweenSystems);
            // The source name is stored in lower case, so a listed name must still be found
            // regardless of case.
            ini.WriteString("Projections", "1", name1.toLower().toStdString());
            ini.WriteString("Projections", "2", name2.toStdString());
        }
        auto form = Open();
        form->ReadFile(Scratch("t.tra"));
        auto* src = C<QComboBox>(*form, "ComboBoxProj1");
        auto* dst = C<QComboBox>(*form, "ComboBoxProj2");
        const std::vector<std::string> names = GetProjectionNames(true);
        // The same case-insensitive match against the list file that the loaded combos must
        // follow.
        auto listed = [&names](const QString& n) {
            for (const auto& x : names)
                if (QString::fromStdString(x).compare(n, Qt::CaseInsensitive) == 0)
                    return true;
            return false;
        };
        QCOMPARE(src->currentIndex() >= 0, listed(name1));
        QCOMPARE(dst->currentIndex() >= 0, listed(name2));
        // A listed name appears as written in the list, which here equals the name given in the
        // data row.
        if (listed(name1))
            QCOMPARE(src->currentText(), name1);
        if (warningKey.isEmpty()) {
            QVERIFY(messages.empty());
            return;
        }
        QCOMPARE(int(messages.size()), 1);
        QCOMPARE(messages[0].type, mtWarning);
        QCOMPARE(messages[0].buttons, unsigned(mbOK));
        const QString text = messages[0].text;
        QVERIFY(text.contains(missingNamed, Qt::CaseInsensitive));
        // The menu path reads as the user sees it, without accelerator marks.
        QVERIFY(text.contains("\"Narzędzia-Zarządzaj układami współrzędnych...\""));
        QVERIFY(!text.contains('&'));
        // Only the "1" wording starts with this phrase, which tells the two warnings apart.
        QCOMPARE(text.startsWith("Obsługa układów"), warningKey == "1");
    }

    void unreadableTaskLeavesTheWindowUsable()
    {
        auto form = Open();
        // A missing file must leave the window shown.
        form->ReadFile(Scratch("does-not-exist.tra"));
        QVERIFY(C<QTabWidget>(*form, "PageControl1")->isVisible());
        // Non-numeric grid sizes and method index 99. The window stays usable, and the method
        // combo stays at index 0.
        Spit(Scratch("bad.tra"), "[CalGrd]\r\nRowCount=abc\r\nColCount=x\r\n[TComboBox]\r\nComboBoxTransMet=99\r\n");
        form->ReadFile(Scratch("bad.tra"));
        QVERIFY(C<QTabWidget>(*form, "PageControl1")->isVisible());
        QCOMPARE(C<QComboBox>(*form, "ComboBoxTransMet")->currentIndex(), 0);
    }

    // Corrections are enabled only with a 1965 source system, and they take effect only when that
    // is true and the language is Polish.
    void globalCorrectionsFollowTheLoadedSystems_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("source");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("takesEffect");
        QTest::newRow("1965 source") << "Polski" << "1965/3" << true << true;
        QTest::newRow("no 1965 system") << "Polski" << "2000/7" << false << false;
        QTest::newRow("hidden outside Polish") << "English" << "1965/3" << true << false;
    }

    void globalCorrectionsFollowTheLoadedSystems()
    {
        QFETCH(QString, language);
        QFETCH(QString, source);
        QFETCH(bool, enabled);
        QFETCH(bool, takesEffect);
        // Only the language name is set; no language file is copied for it.
        Spit(binDir + "Languages.ini", "[Language]\r\nName=" + language.toStdString() + "\r\n");
        Spit(Scratch("t.tra"), Slurp(NewTaskTemplatePath()));
        {
            TIniFile ini(Scratch("t.tra"));
            // The stored task has the corrections checked; the loaded systems decide whether that
            // holds.
            ini.WriteBool("TCheckBox", "CheckBoxGlobCor", true);
            ini.WriteString("Projections", "1", source.toStdString());
            ini.WriteString("Projections", "2", "1992");
        }
        auto form = Open();
        form->ReadFile(Scratch("t.tra"));
        auto* box = C<QCheckBox>(*form, "CheckBoxGlobCor");
        QCOMPARE(box->isEnabled(), enabled);
        QCOMPARE(form->GlobalCorrectionsOn(), takesEffect);
        // A disabled box is also unchecked, though the file stored it as checked.
        if (!enabled)
            QVERIFY(!box->isChecked());
    }

    // ---- the unsaved-changes question ----

    void closingAsksOnlyAboutRealChanges_data()
    {
        QTest::addColumn<int>("dataRows");
        QTest::addColumn<bool>("changeOption");
        QTest::addColumn<bool>("changeSystems");
        QTest::addColumn<int>("reply");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<bool>("mayClose");
        QTest::newRow("one row, option changed") << 1 << true << false << int(mrCancel) << false << true;
        QTest::newRow("three rows, only systems changed") << 3 << false << true << int(mrCancel) << false << true;
        QTest::newRow("three rows, option changed, No") << 3 << true << false << int(mrNo) << true << true;
        QTest::newRow("three rows, option changed, Cancel") << 3 << true << false << int(mrCancel) << true << false;
        QTest::newRow("three rows, option changed, Yes") << 3 << true << false << int(mrYes) << true << true;
    }

    void closingAsksOnlyAboutRealChanges()
    {
        QFETCH(int, dataRows);
        QFETCH(bool, changeOption);
        QFETCH(bool, changeSystems);
        QFETCH(int, reply);
        QFETCH(bool, asked);
        QFETCH(bool, mayClose);
        auto form = Open();
        FillGrid(*form, dataRows);
        // The saved file becomes the open task, so the comparison is made against base.tra and not
        // against the template.
        form->SaveFile(Scratch("base.tra"));
        form->Setactivefilepath(Scratch("base.tra"));
        if (changeOption)
            C<QCheckBox>(*form, "CheckBoxHausbrandt")->setChecked(true);
        if (changeSystems) {
            C<QComboBox>(*form, "ComboBoxProj1")->setCurrentIndex(1);
            C<QComboBox>(*form, "ComboBoxProj2")->setCurrentIndex(2);
        }
        // The reply the close question will receive, if it is asked.
        answer = reply;
        // close() returns false when the close event was ignored, which is how Cancel keeps the
        // window open.
        const bool closed = form->close();
        QCOMPARE(int(messages.size()), asked ? 1 : 0);
        if (asked) {
            QCOMPARE(messages[0].text,
                     QString("Nie zapisano zadania transformacji. Czy chcesz zapisać?"));
            QCOMPARE(messages[0].buttons, unsigned(mbYes | mbNo | mbCancel));
        }
        QCOMPARE(closed, mayClose);
    }

    // With a task open, the answer Yes saves to that file without a name dialog.
    void answeringYesSavesTheOpenTask()
    {
        auto form = Open();
        form->SaveFile(Scratch("open.tra"));
        form->Setactivefilepath(Scratch("open.tra"));
        FillGrid(*form, 4);
        answer = mrYes;
        // SaveProject reports success with true; the saved file then matches the controls.
        QVERIFY(form->SaveProject());
        QCOMPARE(fileDialogs, 0);
        QVERIFY(ControlsMatchIni(TIniFile(Scratch("open.tra")), form->TaskControls()));
        // Saved: no further question.
        messages.clear();
        // Saved just now, so closing asks nothing.
        QVERIFY(form->close());
        QVERIFY(messages.empty());
    }

    void answeringYesForANewTaskAsksForAName()
    {
        // A new task with no path. Each save attempt opens a name dialog and succeeds only when
        // the dialog is accepted.
        auto form = Open();
        FillGrid(*form, 4);
        answer = mrYes;
        // A cancelled name dialog keeps the window open.
        QVERIFY(!form->SaveProject());
        // The first attempt is cancelled: one dialog. close() then asks, gets Yes, and opens a
        // second dialog, also cancelled, so the window stays. The accepted third dialog gives the
        // count of 3.
        QCOMPARE(fileDialogs, 1);
        QVERIFY(!form->close());
        saveAsFile = QString::fromStdString(Scratch("named.tra"));
        QVERIFY(form->SaveProject());
        QCOMPARE(fileDialogs, 3);
        // The chosen name becomes the open task and shows in the caption.
        QCOMPARE(form->activefilepath(), Scratch("named.tra"));
        QCOMPARE(form->windowTitle(), QString("Dorvik 2021 [named.tra]"));
    }

    void withoutTemplateNewTaskAndClosingNeverAsk()
    {
        // Without the template, neither the new-task action nor closing has anything to compare
        // against.
        fs::remove(binDir + "_new.tr_");
        auto form = Open();
        FillGrid(*form, 5);
        C<QCheckBox>(*form, "CheckBoxHausbrandt")->setChecked(true);
        form->Setactivefilepath("");
        C<QAction>(*form, "MenuItemNewTransformationTask")->trigger();
        QVERIFY(messages.empty());
        // The controls stay as they were; only the task path is cleared.
        QVERIFY(C<QCheckBox>(*form, "CheckBoxHausbrandt")->isChecked());
        // Six rows are five data rows plus the header.
        QCOMPARE(C<TNvGrid>(*form, "CalGrd")->RowCount(), 6);
        QCOMPARE(form->activefilepath(), std::string());
        QVERIFY(form->close());
        QVERIFY(messages.empty());
    }

    // With the template, New asks once and then puts the controls back to the template.
    void newTaskWithTemplateResetsTheControls()
    {
        auto form = Open();
        form->SaveFile(Scratch("x.tra"));
        form->Setactivefilepath(Scratch("x.tra"));
        FillGrid(*form, 5);
        C<QRadioButton>(*form, "RadioButtonTtPoints")->setChecked(true);
        // No: the changes are dropped, not saved.
        answer = mrNo;  // do not save the changes
        C<QAction>(*form, "MenuItemNewTransformationTask")->trigger();
        QCOMPARE(int(messages.size()), 1);
        // Two rows are the header and one empty data row; the mode returns to between systems,
        // hiding the points panel.
        QCOMPARE(C<TNvGrid>(*form, "CalGrd")->RowCount(), 2);
        QVERIFY(C<QRadioButton>(*form, "RadioButtonTtProj")->isChecked());
        QVERIFY(!C<QWidget>(*form, "PanelCp")->isVisibleTo(form.get()));
        QCOMPARE(form->activefilepath(), std::string());
        QCOMPARE(form->windowTitle(), QString("Dorvik 2021"));
    }

    // ---- dropped files ----

    void droppedFilesGoToTheListOfTheTab_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("dgnItems");
        QTest::addColumn<int>("txtItems");
        QTest::newRow("txt on text tab") << 2 << "/d/a.txt" << 0 << 1;
        QTest::newRow("dxf on text tab") << 2 << "/d/b.DXF" << 0 << 1;
        QTest::newRow("dwg on text tab") << 2 << "/d/c.dwg" << 0 << 0;
        QTest::newRow("dgn on text tab") << 2 << "/d/c.DGN" << 0 << 0;
        QTest::newRow("no extension on text tab") << 2 << "/d/plik" << 0 << 0;
        QTest::newRow("dwg on drawing tab") << 1 << "/d/c.dwg" << 1 << 0;
        QTest::newRow("txt on drawing tab") << 1 << "/d/a.txt" << 1 << 0;
        QTest::newRow("txt on first tab") << 0 << "/d/a.txt" << 0 << 0;
        QTest::newRow("dwg on calculator") << 3 << "/d/c.dwg" << 0 << 0;
    }

    void droppedFilesGoToTheListOfTheTab()
    {
        QFETCH(int, tab);
        QFETCH(QString, file);
        QFETCH(int, dgnItems);
        QFETCH(int, txtItems);
        auto form = Open();
        C<QTabWidget>(*form, "PageControl1")->setCurrentIndex(tab);
        // A dropped file is judged by the tab that is current at the moment of the drop.
        form->WMDropFiles({file.toStdString()});
        auto* dgn = C<QTreeWidget>(*form, "ListViewDGN");
        auto* txt = C<QTreeWidget>(*form, "ListViewTXT");
        QCOMPARE(dgn->topLevelItemCount(), dgnItems);
        QCOMPARE(txt->topLevelItemCount(), txtItems);
        // The list that should hold the one item, or nullptr when the drop is refused.
        QTreeWidget* list = dgnItems ? dgn : txtItems ? txt : nullptr;
        if (list) {
            const QTreeWidgetItem* item = list->topLevelItem(0);
            // Column 0 holds the file name, column 1 stays empty, and column 2 holds the path as
            // dropped.
            QCOMPARE(item->text(0), QFileInfo(file).fileName());
            QCOMPARE(item->text(1), QString());
            QCOMPARE(item->text(2), file);
            // ControlsUpdate ran: the list can now be cleared.
            QVERIFY(C<QPushButton>(*form, list == dgn ? "BtnClearFilesCAD" : "BtnClearFilesTXT")
                        ->isEnabled());
        }
    }

    void severalDroppedFilesKeepTheirOrder()
    {
        auto form = Open();
        C<QTabWidget>(*form, "PageControl1")->setCurrentIndex(2);
        // The .dwg is refused on the text tab; the others keep the order in which they were
        // dropped.
        form->WMDropFiles({"/d/3.txt", "/d/x.dwg", "/d/1.dxf", "/d/2.csv"});
        auto* txt = C<QTreeWidget>(*form, "ListViewTXT");
        QCOMPARE(txt->topLevelItemCount(), 3);
        QCOMPARE(txt->topLevelItem(0)->text(0), QString("3.txt"));
        QCOMPARE(txt->topLevelItem(1)->text(0), QString("1.dxf"));
        QCOMPARE(txt->topLevelItem(2)->text(0), QString("2.csv"));
    }

    // ---- tab heights ----

    void eachTabKeepsItsOwnHeight()
    {
        // Leaving a tab stores its height under PageSize/Page<n>Height, and returning to it
        // restores that height. Tabs 1 and 2, not resized here, show 329, and tab 3 shows 249.
        auto form = Open();
        auto* pages = C<QTabWidget>(*form, "PageControl1");
        const int startHeight = form->ClientHeight();
        pages->setCurrentIndex(1);
        QCOMPARE(form->ClientHeight(), 329);
        // Page0Height is written when tab 0 is left, not when it is resized.
        QCOMPARE(SettingsReadInteger("PageSize", "Page0Height", -1), startHeight);
        form->SetClientHeight(400);
        QCOMPARE(form->ClientHeight(), 400);
        pages->setCurrentIndex(2);
        QCOMPARE(form->ClientHeight(), 329);
        // The 400 set on tab 1 is stored when leaving it and restored when returning.
        QCOMPARE(SettingsReadInteger("PageSize", "Page1Height", -1), 400);
        pages->setCurrentIndex(3);
        QCOMPARE(form->ClientHeight(), 249);
        pages->setCurrentIndex(1);
        QCOMPARE(form->ClientHeight(), 400);
        pages->setCurrentIndex(0);
        QCOMPARE(form->ClientHeight(), startHeight);
        // After these switches, NeedCalc is expected to be set.
        QVERIFY(form->NeedCalc);
    }

    // ---- ControlsUpdate ----

    void controlsFollowTheCadPlatform_data()
    {
        QTest::addColumn<int>("platform");
        QTest::addColumn<int>("msVersion");
        QTest::addColumn<bool>("origin");
        QTest::addColumn<bool>("xrefs");
        QTest::addColumn<bool>("images");
        QTest::newRow("none yet") << 0 << 0 << true << true << true;
        QTest::newRow("MicroStation V7") << 1 << 0 << true << false << false;
        QTest::newRow("MicroStation V8, version unknown") << 2 << 0 << true << false << true;
        QTest::newRow("MicroStation V8i") << 2 << 8 << true << false << true;
        QTest::newRow("MicroStation 10") << 2 << 10 << false << false << true;
        QTest::newRow("AutoCAD R14") << 11 << 0 << false << false << false;
        QTest::newRow("AutoCAD") << 12 << 0 << false << true << true;
        QTest::newRow("IntelliCAD") << 21 << 0 << false << true << true;
        QTest::newRow("TurboCAD") << 31 << 0 << false << false << false;
        QTest::newRow("DesignCAD") << 41 << 0 << false << false << false;
        QTest::newRow("Corel") << 60 << 0 << false << false << false;
    }

    void controlsFollowTheCadPlatform()
    {
        QFETCH(int, platform);
        QFETCH(int, msVersion);
        QFETCH(bool, origin);
        QFETCH(bool, xrefs);
        QFETCH(bool, images);
        auto form = Open();
        auto* originBox = C<QCheckBox>(*form, "CheckBoxMsSetGlobalOrigin");
        auto* xrefBox = C<QCheckBox>(*form, "CheckBoxProcessXrefs");
        auto* imageBox = C<QCheckBox>(*form, "CheckBoxProcessImages");
        auto* worldBox = C<QCheckBox>(*form, "CheckBoxUpdateWordfile");
        // All four boxes start checked, so the test can see which ones the update unchecks.
        originBox->setChecked(true);
        xrefBox->setChecked(true);
        imageBox->setChecked(true);
        worldBox->setChecked(true);
        // Captured by value, so the reader stays valid after the data locals go. cleanup removes
        // it again.
        SetCadLinkViewReader([=] { return TCadLinkView{platform, msVersion}; });
        form->ControlsUpdate();
        QCOMPARE(originBox->isEnabled(), origin);
        // A disabled box is also unchecked; an enabled one keeps the check set above.
        QCOMPARE(originBox->isChecked(), origin);
        QCOMPARE(xrefBox->isEnabled(), xrefs);
        QCOMPARE(xrefBox->isChecked(), xrefs);
        QCOMPARE(imageBox->isEnabled(), images);
        QCOMPARE(imageBox->isChecked(), images);
        // Unchecking the raster box runs the update again, so the world-file
        // box ends up following it.
        QCOMPARE(worldBox->isEnabled(), images);
        QCOMPARE(worldBox->isChecked(), images);
        // The origin fields are shown only where the origin option applies.
        QCOMPARE(!C<TValEdit>(*form, "ValEditMsGlobalOriginX")->isHidden(), origin);
    }

    void controlsFollowTheChoices()
    {
        auto form = Open();
        auto* multiple = C<QRadioButton>(*form, "RadioButtonMultipleDGN");
        auto* list = C<QTreeWidget>(*form, "ListViewDGN");
        // In single-drawing mode, the list and its add button are hidden.
        QVERIFY(list->isHidden());
        QVERIFY(C<QPushButton>(*form, "BtnAddFilesCAD")->isHidden());
        multiple->setChecked(true);
        QVERIFY(!list->isHidden());
        QVERIFY(!C<QPushButton>(*form, "BtnAddFilesCAD")->isHidden());
        // The list is still empty, so clearing it is disabled.
        QVERIFY(!C<QPushButton>(*form, "BtnClearFilesCAD")->isEnabled());
        QCOMPARE(TransformMethod, 0);
        C<QRadioButton>(*form, "RadioButtonTtPoints")->setChecked(true);
        // Control-points mode with method index 0 gives TransformMethod 1; index 4 gives 5.
        QCOMPARE(TransformMethod, 1);
        QVERIFY(C<QWidget>(*form, "PanelProj")->isHidden());
        QVERIFY(!C<QWidget>(*form, "PanelCp")->isHidden());
        C<QComboBox>(*form, "ComboBoxTransMet")->setCurrentIndex(4);
        QCOMPARE(TransformMethod, 5);
        C<QRadioButton>(*form, "RadioButtonTtProj")->setChecked(true);
        // Back to between systems, TransformMethod is 0 whatever the method combo shows.
        QCOMPARE(TransformMethod, 0);
        QVERIFY(!C<QWidget>(*form, "PanelProj")->isHidden());
    }

    // ---- options ----

    void optionsAreStoredAtOnce()
    {
        {
            // Each option is written to the settings as soon as it is triggered, without waiting
            // for the window to close.
            auto form = Open();
            C<QAction>(*form, "MenuItemSaveCopy")->trigger();
            C<QAction>(*form, "MenuItemStayOnTop")->trigger();
            QVERIFY(form->StayOnTop());
            QVERIFY(form->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
            QVERIFY(SettingsReadBool("setup", "SaveCopy", false));
            QVERIFY(SettingsReadBool("setup", "StayOnTop", false));
        }
        // A new window reads both options back and puts the window on top again.
        auto form = Open();
        QVERIFY(C<QAction>(*form, "MenuItemSaveCopy")->isChecked());
        QVERIFY(C<QAction>(*form, "MenuItemStayOnTop")->isChecked());
        QVERIFY(form->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        C<QAction>(*form, "MenuItemStayOnTop")->trigger();
        QVERIFY(!form->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        // The default of true shows that the stored value really is false.
        QVERIFY(!SettingsReadBool("setup", "StayOnTop", true));
    }

    void helpFileComesFromLanguagesIni()
    {
        // The named help file exists in the program folder, so its full path is used. With no
        // Name, the language stays Polski.
        Spit(binDir + "Languages.ini", "[Language]\r\nHelpFile=pomoc.chm\r\n");
        Spit(binDir + "pomoc.chm", "x");
        auto form = Open();
        QCOMPARE(HelpFilePath, binDir + "pomoc.chm");
        QCOMPARE(AppLanguageName, std::string("Polski"));
    }

    // ---- command line ----

    void commandLineValuesLoseTheirQuotes_data()
    {
        // A value starting with a single quote loses its quotes, and a doubled quote inside
        // becomes one. Text after the closing quote is dropped, and an unterminated value keeps
        // the rest. "''" and a value with only an inner quote stay unchanged.
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("result");
        QTest::newRow("plain") << "C:/a b.txt" << "C:/a b.txt";
        QTest::newRow("quoted") << "'/a b/c.txt'" << "/a b/c.txt";
        QTest::newRow("doubled quote") << "'it''s.txt'" << "it's.txt";
        QTest::newRow("text after closing quote") << "'a'b" << "a";
        QTest::newRow("unterminated") << "'abc" << "abc";
        QTest::newRow("empty quotes") << "''" << "''";
        QTest::newRow("inner quote only") << "a'b" << "a'b";
    }

    void commandLineValuesLoseTheirQuotes()
    {
        QFETCH(QString, value);
        QFETCH(QString, result);
        QCOMPARE(QString::fromStdString(DequoteArgument(value.toStdString())), result);
    }

    void commandLineRunEndsWithItsStatus_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("destination");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("lines");
        QTest::addColumn<QString>("message");  // the run's one message, if any
        // Two points for the source system. The one point in the "nothing in the source's range"
        // row lies outside it.
        const QByteArray points = "1 486734.120 637112.450\r\n2 487012.780 637560.330\r\n";
        const QString noCoordinates = "Nie znaleziono współrzędnych w zakresie układu źródłowego w pliku ";
        // The quoted "'1992'" shows that switch values are dequoted before the system is looked
        // up.
        QTest::newRow("1992 to 2000/7") << "'1992'" << "2000/7" << points << 0 << 2 << "";
        QTest::newRow("unknown source system") << "Nieznany" << "2000/7" << points << 1 << 0
                                               << "Nieprawidłowe określenie układów";
        QTest::newRow("nothing in the source's range")
            << "1992" << "2000/7" << QByteArray("1 5788440.843 7500563.118\r\n") << 1 << 0 << noCoordinates;
        // An empty source file gives the same message as one with no point in range.
        QTest::newRow("empty source") << "1992" << "2000/7" << QByteArray() << 1 << 0 << noCoordinates;
    }

    void commandLineRunEndsWithItsStatus()
    {
        QFETCH(QString, source);
        QFETCH(QString, destination);
        QFETCH(QByteArray, content);
        QFETCH(int, status);
        QFETCH(int, lines);
        QFETCH(QString, message);
        Spit(Scratch("src.txt"), content.toStdString());
        auto form = Open();
        const QString src = QString::fromStdString(Scratch("src.txt"));
        const QString dst = QString::fromStdString(Scratch("out.txt"));
        // The destination is quoted, so dequoting also applies to file switches.
        form->HandleCommandLine(Args({"/srcproj:" + source, "/dstproj:" + destination, "/cad:none",
                                 "/srcfile:" + src, "/dstfile:'" + dst + "'"}));
        // The run is marked done and leaves its status: 0 for success, 1 for any failed row here.
        QVERIFY(BatchRunDone);
        QCOMPARE(BatchExitStatus, status);
        // A result is written; a failed run to a new file leaves none.
        QCOMPARE(fs::exists(dst.toStdString()), status == 0);
        const std::string out = status == 0 ? Slurp(dst.toStdString()) : std::string();
        // Counts lines with a final line that lacks a newline counted too: "a\nb" gives 1+1 = 2,
        // "a\nb\n" gives 2+0 = 2, and an empty output gives 0.
        QCOMPARE(int(std::count(out.begin(), out.end(), '\n')) + (out.empty() || out.back() == '\n' ? 0 : 1),
                 lines);
        if (status == 0)
            QVERIFY(out.rfind("1 5788440.", 0) == 0);
        QCOMPARE(int(messages.size()), message.isEmpty() ? 0 : 1);
        if (!message.isEmpty()) {
            QCOMPARE(messages[0].type, mtError);
            QVERIFY2(messages[0].text.contains(message), qPrintable(messages[0].text));
        }
        // A finished run closes without the save question.
        FillGrid(*form, 5);
        C<QCheckBox>(*form, "CheckBoxHausbrandt")->setChecked(true);
        messages.clear();
        QVERIFY(form->close());
        QVERIFY(messages.empty());
    }

    void commandLineWithoutBothFilesRunsNothing_data()
    {
        // "@" stands for the scratch folder.
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("no destination") << QStringList{"/srcfile:@/src.txt"};
        QTest::newRow("switch in other case") << QStringList{"/SRCFILE:@/src.txt", "/DSTFILE:@/x.txt"};
        QTest::newRow("too short to be a value") << QStringList{"/srcfile", "/dstfile:@/x.txt"};
    }

    void commandLineWithoutBothFilesRunsNothing()
    {
        QFETCH(QStringList, arguments);
        Spit(Scratch("src.txt"), "1 486734.120 637112.450\r\n");
        // Puts the scratch folder in place of every "@".
        for (QString& a : arguments)
            a.replace("@", scratch->path());
        auto form = Open();
        form->HandleCommandLine(Args(arguments));
        // No run, no output file and no message.
        QVERIFY(!BatchRunDone);
        QVERIFY(!fs::exists(Scratch("x.txt")));
        QVERIFY(messages.empty());
    }

    void commandLineWithAMissingSourceFails()
    {
        auto form = Open();
        const QString dst = QString::fromStdString(Scratch("x.txt"));
        // Both file switches are given, but the source does not exist.
        form->HandleCommandLine(Args({"/srcfile:" + QString::fromStdString(Scratch("no-such.txt")),
                                 "/dstfile:" + dst}));
        QVERIFY(BatchRunDone);
        // The run counts as done but fails with status 1, writes no output and reports one error.
        QCOMPARE(BatchExitStatus, 1);
        QVERIFY(!fs::exists(dst.toStdString()));
        QCOMPARE(int(messages.size()), 1);
        QCOMPARE(messages[0].type, mtError);
    }
};

// Creates the application, runs every private slot in order and exits with the test result. The
// moc include is needed because a Q_OBJECT class is declared in this source file.
QTEST_MAIN(TstMainWindow)
#include "tst_mainwindow.moc"
