// The text tab of the main window: the list and its start button, the
// clipboard and system recognition. Every dialog is answered through the
// seam; every folder is a scratch one.
#include "ScratchFolders.h"
#include "app/DorvikMain.h"
#include "app/TransformSetup.h"
#include "engine/ProjList.h"
#include "engine/Transform.h"
#include "foundation/AppIniFile.h"
#include "foundation/NvLang.h"
#include "foundation/SafeFile.h"
#include "foundation/gui/DialogSeam.h"
#include "foundation/gui/LangForms.h"
#include "tests/support/FindControl.h"

#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

namespace fs = std::filesystem;

namespace {

// Reads the whole file as raw bytes so that line ends and any embedded zero bytes compare exactly.
// The result of ReadFileBytes is not checked, so a file that cannot be read compares as whatever
// the call left in the string, which starts empty.
std::string Slurp(const std::string& path)
{
    std::string bytes;
    ReadFileBytes(path, bytes);
    return bytes;
}

// Binary mode keeps "\r\n" and "\n" exactly as given on every platform. The stream is a temporary
// that is flushed and closed at the end of the statement, so the file is complete before the form
// reads it.
void Spit(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// One record per message that the code under test raised through the message seam, kept in arrival
// order. Tests check the number of messages, the type of the first one and the buttons it offered.
struct TSeenMessage {
    QString text;
    TMsgDlgType type;
    unsigned buttons;
};

// Two points of 1992 and their 2000/7 images, 3 decimals.
const char* const kSrc = "1 486734.120 637112.450\r\n2 487012.780 637560.330\r\n";
// The exact bytes expected after kSrc is transformed from "1992" to "2000/7": the same point
// numbers, the same "\r\n" ends and three decimals. Tests compare whole files against it.
const char* const kDst = "1 5788440.843 7500563.118\r\n2 5788707.143 7501018.695\r\n";

} // namespace

// Qt Test calls init before and cleanup after each private slot, and initTestCase and
// cleanupTestCase once for the whole run. Every field below is rebuilt in init, so no test sees
// another test's messages or files.
class TstTxtTab : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> scratch;
    // Filled by the responder installed in init and cleared at the start of each test.
    std::vector<TSeenMessage> messages;
    // Message type mapped to the answer the responder returns. Any type missing from the map gets
    // mrOk. Tests reassign the map before clicking to steer which questions go ahead.
    std::map<TMsgDlgType, int> answers;


    // Joins a name onto the scratch folder. A trailing "/" in the name is kept, so
    // Scratch(".bin/") + "Transf" yields a nested path.
    std::string Scratch(const std::string& name) const
    {
        return scratch->path().toStdString() + "/" + name;
    }

    // The window must be exposed before controls are driven; if it is not, qFatal stops the whole
    // run, not only the current test. Both boxes are then set by visible text, and findText
    // returns -1 for a name the box lacks, which leaves that box with no selection.
    std::unique_ptr<TDorvikFrm> Open(const char* src = "1992", const char* dst = "2000/7")
    {
        auto form = std::make_unique<TDorvikFrm>();
        form->show();
        if (!QTest::qWaitForWindowExposed(form.get()))
            qFatal("window not exposed");
        for (auto [name, system] : {std::pair{"ComboBoxProj1", src}, std::pair{"ComboBoxProj2", dst}}) {
            auto* combo = C<QComboBox>(*form, name);
            combo->setCurrentIndex(combo->findText(system));
        }
        return form;
    }

    // Column 0 holds the file name, column 1 the status and column 2 the full path, as read by the
    // tests below.
    QTreeWidget* List(TDorvikFrm& form) { return C<QTreeWidget>(form, "ListViewTXT"); }

    // Calls the static list helper directly with the full scratch path, bypassing the file dialog.
    // The file does not have to exist, which the missing-file case relies on.
    void Add(TDorvikFrm& form, const std::string& name)
    {
        TDorvikFrm::AddFileToList(List(form), Scratch(name));
    }

    // Returns column 1 of each row in list order. A row that has not been processed yet shows an
    // empty string.
    QStringList Statuses(TDorvikFrm& form)
    {
        QStringList s;
        for (int i = 0; i < List(form)->topLevelItemCount(); ++i)
            s << List(form)->topLevelItem(i)->text(1);
        return s;
    }

    QStringList Names(TDorvikFrm& form)
    {
        QStringList s;
        for (int i = 0; i < List(form)->topLevelItemCount(); ++i)
            s << List(form)->topLevelItem(i)->text(0);
        return s;
    }

    // Both conditions must hold: the type must match and the text must contain part. The same text
    // raised with another type does not count. An empty part matches any message of that type.
    bool Seen(const QString& part, TMsgDlgType type) const
    {
        for (const TSeenMessage& m : messages)
            if (m.type == type && m.text.contains(part))
                return true;
        return false;
    }

    // Files of the scratch folder other than the listed ones.
    std::vector<std::string> Leftovers(const std::vector<std::string>& expected) const
    {
        // Lists only the top level of the scratch folder, so the .bin and .tmp folders are never
        // reported. Tests compare the result with an empty vector, so the iterator's order does
        // not matter.
        std::vector<std::string> extra;
        for (const auto& e : fs::directory_iterator(scratch->path().toStdString())) {
            const std::string n = e.path().filename().string();
            // is_regular_file follows a symlink, so a link to a regular file counts as a file here
            // and must be named among the expected ones.
            if (e.is_regular_file() && std::find(expected.begin(), expected.end(), n) == expected.end())
                extra.push_back(n);
        }
        return extra;
    }

private slots:
    // Starts the modules once for the whole run. cleanupTestCase shuts them down in the reverse
    // order.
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

    // Each test gets a fresh temporary folder. A private copy of proj.txt is placed under
    // .bin/Transf next to the program path, so AddOrthographicSystem can append to it without
    // touching the build tree's copy.
    void init()
    {
        scratch = std::make_unique<QTemporaryDir>();
        QVERIFY(scratch->isValid());
        const QByteArray root = scratch->path().toUtf8();
        PointFoldersAt(root, ".");
        const std::string bin = Scratch(".bin/");
        fs::create_directories(bin + "Transf");
        fs::copy_file(std::string(DORVIK_BIN_DIR) + "/Transf/proj.txt", bin + "Transf/proj.txt");
        SetProgramPath(bin + "Dorvik");
        // TransfDir is emptied before DorvikMainStartup so that no value is carried over from the
        // previous test.
        TransfDir.clear();
        DorvikMainStartup();
        TransformSetupReset();
        SetCadLinkViewReader(nullptr);
        messages.clear();
        // By default both the list warning and the summary question are answered Yes, so a run
        // goes ahead unless a test says otherwise.
        answers = {{mtConfirmation, mrYes}, {mtWarning, mrYes}};
        // The responder records each message before choosing an answer. Even messages that are
        // answered with mrOk are therefore visible to Seen.
        SetMessageResponder([this](const TMessageRequest& r) {
            messages.push_back({r.text, r.type, r.buttons});
            auto it = answers.find(r.type);
            return it == answers.end() ? int(mrOk) : it->second;
        });
        // Every modal dialog is rejected unless a test installs its own responder.
        SetModalResponder([](QDialog&) { return int(QDialog::Rejected); });
    }

    // The seams are cleared before DorvikMainShutdown, and the scratch folder is removed last,
    // after the module has shut down.
    void cleanup()
    {
        SetMessageResponder(nullptr);
        SetModalResponder(nullptr);
        SetCadLinkViewReader(nullptr);
        DorvikMainShutdown();
        scratch.reset();
    }

    // ---- the start button ----

    void emptyListOnlyInforms()
    {
        // Clicking start with an empty list must produce exactly one information message and no
        // question.
        auto form = Open();
        form->BtnTransformTxtNowClick();
        QCOMPARE(messages.size(), size_t(1));
        QVERIFY(Seen("Lista plików jest pusta!", mtInformation));
    }

    // The same run is checked with the backup option off and on.
    void filesAreRewrittenInPlace_data()
    {
        QTest::addColumn<bool>("saveCopy");
        QTest::newRow("without copy") << false;
        QTest::newRow("with .bak copy") << true;
    }

    void filesAreRewrittenInPlace()
    {
        QFETCH(bool, saveCopy);
        // This DXF uses "\n" ends only. Its group 10 holds the second number of kSrc's first line
        // and group 20 the first number, so its point is kSrc's point 1 with its axes swapped.
        const std::string dxf = "  0\nSECTION\n  2\nENTITIES\n  0\nPOINT\n 10\n637112.45\n 20\n486734.12\n"
                                " 30\n0.0\n  0\nENDSEC\n  0\nEOF\n";
        Spit(Scratch("a.txt"), kSrc);
        Spit(Scratch("b.DXF"), dxf);
        auto form = Open();
        // The backup option is set before the run; the expected .bak files below depend on it.
        C<QAction>(*form, "MenuItemSaveCopy")->setChecked(saveCopy);
        Add(*form, "a.txt");
        Add(*form, "b.DXF");
        form->BtnTransformTxtNowClick();
        // The summary question only: nothing was transformed before.
        QCOMPARE(messages.size(), size_t(1));
        QCOMPARE(messages[0].type, mtConfirmation);
        QVERIFY(messages[0].text.endsWith("Kontynuować?"));
        QCOMPARE(Statuses(*form), QStringList({"Gotowe", "Gotowe"}));
        QCOMPARE(Slurp(Scratch("a.txt")), std::string(kDst));
        // The DXF went through the DXF transformer: its point was turned
        const std::string out = Slurp(Scratch("b.DXF"));
        // (easting first), its other lines pass with their own ends.
        QVERIFY2(out.find(" 10\n7500563.11") != std::string::npos, out.c_str());
        QVERIFY2(out.find(" 20\n5788440.84") != std::string::npos, out.c_str());
        QVERIFY(out.find(" 30\n0.0\n") != std::string::npos);
        // The DXF keeps its "\n" ends; no "\r" may be added.
        QVERIFY(out.find('\r') == std::string::npos);
        std::vector<std::string> expected = {"a.txt", "b.DXF"};
        if (saveCopy) {
            QCOMPARE(Slurp(Scratch("a.txt.bak")), std::string(kSrc));
            QCOMPARE(Slurp(Scratch("b.DXF.bak")), dxf);
            expected.insert(expected.end(), {"a.txt.bak", "b.DXF.bak"});
        }
        // No temporary file may be left beside the rewritten files.
        QCOMPARE(Leftovers(expected), std::vector<std::string>());
    }

    void linkAndModeOfAFileAreKept()
    {
        Spit(Scratch("real.txt"), kSrc);
        Spit(Scratch("mode.txt"), kSrc);
        fs::create_symlink(Scratch("real.txt"), Scratch("link.txt"));
        // The mode owner rwx plus group r is 0700 + 040 = 0740, which must survive the rewrite
        // unchanged.
        fs::permissions(Scratch("mode.txt"), fs::perms::owner_read | fs::perms::owner_write |
                                                 fs::perms::group_read | fs::perms::owner_exec,
                        fs::perm_options::replace);
        auto form = Open();
        Add(*form, "link.txt");
        Add(*form, "mode.txt");
        form->BtnTransformTxtNowClick();
        QCOMPARE(Statuses(*form), QStringList({"Gotowe", "Gotowe"}));
        // The link must still be a link afterwards, and its target, real.txt, must carry the new
        // content.
        QVERIFY(fs::is_symlink(Scratch("link.txt")));
        QCOMPARE(Slurp(Scratch("real.txt")), std::string(kDst));
        QCOMPARE(Slurp(Scratch("mode.txt")), std::string(kDst));
        QCOMPARE(int(fs::status(Scratch("mode.txt")).permissions() & fs::perms::mask), 0740);
        // link.txt is listed because Leftovers sees the link as the regular file it points to.
        QCOMPARE(Leftovers({"real.txt", "mode.txt", "link.txt"}), std::vector<std::string>());
    }

    // Row by row: a fresh list gets no warning, so a cancelled summary stops after one question; a
    // done list whose warning is cancelled stops before the summary; a done list runs only when
    // both answers are Yes.
    void answersDecideWhetherToGoOn_data()
    {
        QTest::addColumn<bool>("done");        // a status is shown already
        QTest::addColumn<int>("warning");      // answer to the list warning
        QTest::addColumn<int>("confirmation"); // answer to the summary
        QTest::addColumn<int>("questions");
        QTest::addColumn<bool>("runs");
        QTest::newRow("fresh list, cancelled") << false << int(mrYes) << int(mrCancel) << 1 << false;
        QTest::newRow("done list, warning cancelled") << true << int(mrCancel) << int(mrYes) << 1 << false;
        QTest::newRow("done list, both yes") << true << int(mrYes) << int(mrYes) << 2 << true;
        QTest::newRow("done list, summary cancelled") << true << int(mrYes) << int(mrCancel) << 2 << false;
    }

    void answersDecideWhetherToGoOn()
    {
        QFETCH(bool, done);
        QFETCH(int, warning);
        QFETCH(int, confirmation);
        QFETCH(int, questions);
        QFETCH(bool, runs);
        Spit(Scratch("a.txt"), kSrc);
        auto form = Open();
        Add(*form, "a.txt");
        // Writing "Gotowe" into the status column makes the row look already transformed, which
        // triggers the warning.
        if (done)
            List(*form)->topLevelItem(0)->setText(1, "Gotowe");
        answers = {{mtWarning, warning}, {mtConfirmation, confirmation}};
        form->BtnTransformTxtNowClick();
        QCOMPARE(int(messages.size()), questions);
        if (done) {
            QCOMPARE(messages[0].type, mtWarning);
            QVERIFY(messages[0].text.startsWith("Lista zawiera przetransformowane pliki!"));
            // The warning must offer exactly Yes and Cancel.
            QCOMPARE(messages[0].buttons, unsigned(mbYes | mbCancel));
        }
        QCOMPARE(Slurp(Scratch("a.txt")), std::string(runs ? kDst : kSrc));
        QCOMPARE(Leftovers({"a.txt"}), std::vector<std::string>());
    }

    void failedSetupAsksNothing()
    {
        Spit(Scratch("a.txt"), kSrc);
        // "Nieznany" is looked up with findText for the source box. The test expects the set-up to
        // fail with a single error message, no question, and the file left untouched.
        auto form = Open("Nieznany");
        Add(*form, "a.txt");
        form->BtnTransformTxtNowClick();
        QCOMPARE(messages.size(), size_t(1));
        QCOMPARE(messages[0].type, mtError);
        QCOMPARE(Slurp(Scratch("a.txt")), std::string(kSrc));
    }

    // Each row names one failing middle file between two good ones. An empty why matches any text,
    // so for those rows only the "Błąd: " prefix and the presence of some error message are
    // checked.
    void failingFileIsMarkedAndTheListGoesOn_data()
    {
        QTest::addColumn<QString>("bad");      // the failing file of three
        QTest::addColumn<bool>("missing");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<QString>("why");      // in the status and the closing message
        const QString noCoordinates = "Nie znaleziono współrzędnych w zakresie układu źródłowego";
        QTest::newRow("missing file") << "b.txt" << true << QByteArray() << false << "Nie znaleziono pliku";
        QTest::newRow("read-only file") << "b.txt" << false << QByteArray(kSrc) << true << "";
        // The explicit length 24 covers the 23 written characters plus the literal's terminating
        // zero byte, so the embedded zero byte and everything after it are kept.
        QTest::newRow("binary DXF") << "b.dxf" << false << QByteArray("AutoCAD Binary DXF\r\n\x1a\x00\x01", 24)
                                    << false << "";
        QTest::newRow("damaged DXF") << "b.dxf" << false << QByteArray("  0\nSECTION\n  2\nENTITIES\nxx\n1\n")
                                     << false << "";
        // Nothing in the range of 1992: no result, whatever else the file holds.
        QTest::newRow("points of another system") << "b.txt" << false << QByteArray(kDst) << false << noCoordinates;
        QTest::newRow("empty file") << "b.txt" << false << QByteArray() << false << noCoordinates;
        QTest::newRow("no number at all") << "b.txt" << false << QByteArray("Raport\r\n") << false << noCoordinates;
        QTest::newRow("DXF without a point") << "b.dxf" << false
                                             << QByteArray("  0\nSECTION\n  2\nENTITIES\n  0\nENDSEC\n  0\nEOF\n")
                                             << false << noCoordinates;
    }

    void failingFileIsMarkedAndTheListGoesOn()
    {
        QFETCH(QString, bad);
        QFETCH(bool, missing);
        QFETCH(QByteArray, content);
        QFETCH(bool, readOnly);
        QFETCH(QString, why);
        const std::string badName = bad.toStdString();
        Spit(Scratch("a.txt"), kSrc);
        Spit(Scratch("c.txt"), kSrc);
        if (!missing)
            Spit(Scratch(badName), content.toStdString());
        if (readOnly)
            fs::permissions(Scratch(badName), fs::perms::owner_read, fs::perm_options::replace);
        auto form = Open();
        // No backup is made of a file that was not transformed.
        C<QAction>(*form, "MenuItemSaveCopy")->setChecked(true);
        Add(*form, "a.txt");
        Add(*form, badName);
        Add(*form, "c.txt");
        form->BtnTransformTxtNowClick();
        const QStringList statuses = Statuses(*form);
        QCOMPARE(statuses.size(), 3);
        QCOMPARE(statuses[0], QString("Gotowe"));
        QVERIFY2(statuses[1].startsWith("Błąd: "), qPrintable(statuses[1]));
        QVERIFY2(statuses[1].contains(why), qPrintable(statuses[1]));
        QVERIFY(Seen(why, mtError));
        QCOMPARE(statuses[2], QString("Gotowe"));
        // The whole status shows.
        QTreeWidget* list = List(*form);
        // Column 1 must be at least as wide as the failing status text in the list's font, so the
        // full status is visible.
        QVERIFY(list->columnWidth(1) >= list->fontMetrics().horizontalAdvance(statuses[1]));
        QCOMPARE(Slurp(Scratch("a.txt")), std::string(kDst));
        QCOMPARE(Slurp(Scratch("c.txt")), std::string(kDst));
        if (!missing)
            QCOMPARE(Slurp(Scratch(badName)), content.toStdString());
        // The end says how many failed and why, naming the file.
        QVERIFY(Seen("Nie przetransformowano plików: 1 z 3", mtError));
        // The closing error message must also contain the failing file's full path.
        QVERIFY(Seen(QString::fromStdString(Scratch(badName)), mtError));
        std::vector<std::string> expected = {"a.txt", "c.txt", "a.txt.bak", "c.txt.bak"};
        if (!missing)
            expected.push_back(badName);
        QCOMPARE(Leftovers(expected), std::vector<std::string>());
    }

    // A view of the globe that has no image of its far side.
    void AddOrthographicSystem()
    {
        // Appends one more system line, with "\r\n", to the scratch copy of proj.txt. Tests call
        // this before Open.
        std::ofstream(Scratch(".bin/Transf/proj.txt"), std::ios::app | std::ios::binary)
            << "Ortho -7000000 -7000000 7000000 7000000 0 \"+proj=ortho +lat_0=52 +lon_0=19 +ellps=WGS84 "
               "+units=m +no_defs\"\r\n";
    }

    void untransformablePointKeepsItsFile()
    {
        AddOrthographicSystem();
        const std::string bad = "a 52.1 19.2\nb -52.5 -161.5\n";
        Spit(Scratch("good.txt"), "a 52.1 19.2\n");
        Spit(Scratch("bad.txt"), bad);
        auto form = Open("WGS 84", "Ortho");
        // bad.txt is added first, so its status is statuses[0].
        Add(*form, "bad.txt");
        Add(*form, "good.txt");
        form->BtnTransformTxtNowClick();
        const QStringList statuses = Statuses(*form);
        QVERIFY2(statuses[0].contains("w wierszu 2"), qPrintable(statuses[0]));
        QCOMPARE(statuses[1], QString("Gotowe"));
        QCOMPARE(Slurp(Scratch("bad.txt")), bad);
        QVERIFY(Slurp(Scratch("good.txt")) != "a 52.1 19.2\n");
        // The error message names the file and the failing line together.
        QVERIFY(Seen(QString::fromStdString(Scratch("bad.txt") + ", w wierszu 2"), mtError));
        QCOMPARE(Leftovers({"bad.txt", "good.txt"}), std::vector<std::string>());
    }

    // A second run with the two systems swapped brings the file back. The first backup must still
    // hold the original, and the new backup must go to a.txt.2.bak holding the once-transformed
    // text.
    void backupOfTheOriginalIsNeverReplaced()
    {
        Spit(Scratch("a.txt"), kSrc);
        auto form = Open();
        C<QAction>(*form, "MenuItemSaveCopy")->setChecked(true);
        Add(*form, "a.txt");
        form->BtnTransformTxtNowClick();
        const std::string once = Slurp(Scratch("a.txt"));
        // Back again: the file's points are in the new source's range.
        for (auto [name, system] : {std::pair{"ComboBoxProj1", "2000/7"}, std::pair{"ComboBoxProj2", "1992"}}) {
            auto* combo = C<QComboBox>(*form, name);
            combo->setCurrentIndex(combo->findText(system));
        }
        form->BtnTransformTxtNowClick();
        QCOMPARE(Statuses(*form), QStringList({"Gotowe"}));
        QCOMPARE(Slurp(Scratch("a.txt.bak")), std::string(kSrc));
        QCOMPARE(Slurp(Scratch("a.txt.2.bak")), once);
        QCOMPARE(Leftovers({"a.txt", "a.txt.bak", "a.txt.2.bak"}), std::vector<std::string>());
    }

    void statusShowsWhileALongFileRuns()
    {
        std::string big;
        // 200000 lines of 22 bytes each, about 4.4 MB, with no point numbers.
        for (int i = 0; i < 200000; ++i)
            big += "486734.120 637112.450\n";
        Spit(Scratch("big.txt"), big);
        auto form = Open();
        Add(*form, "big.txt");
        QStringList seen;
        bool startTakenWhileBusy = false;
        auto* start = C<QPushButton>(*form, "BtnTransformTxtNow");
        QTreeWidget* list = List(*form);
        // Every status the row shows, however fast the file goes.
        connect(list, &QTreeWidget::itemChanged, [&](QTreeWidgetItem* item, int column) {
            if (column != 1)
                return;
            seen << item->text(1);
            startTakenWhileBusy = startTakenWhileBusy || (item->text(1) != "Gotowe" && start->isEnabled());
        });
        form->BtnTransformTxtNowClick();
        // At least one status must be "Transformowanie..." with an optional percentage, for
        // example "Transformowanie... 40%".
        QVERIFY(!seen.filter(QRegularExpression("^Transformowanie\\.\\.\\.( [0-9]+%)?$")).isEmpty());
        QCOMPARE(Statuses(*form), QStringList({"Gotowe"}));
        // No input is taken during the run; the buttons come back after it.
        QVERIFY(!startTakenWhileBusy);
        QVERIFY(start->isEnabled());
        QVERIFY(C<QPushButton>(*form, "BtnAddFilesTXT")->isEnabled());
    }

    // ---- the list ----

    void selectionItemsWorkOnTheList()
    {
        auto form = Open();
        for (const char* n : {"a.txt", "b.txt", "c.txt", "d.txt"})
            Add(*form, n);
        List(*form)->topLevelItem(1)->setSelected(true);
        form->MenuItemTxtInvertSelectionClick();
        List(*form)->topLevelItem(3)->setSelected(false);
        form->MenuItemTxtDeleteSelectedClick();
        QCOMPARE(Names(*form), QStringList({"b.txt", "d.txt"}));
        form->MenuItemTxtSelectAllClick();
        QVERIFY(List(*form)->topLevelItem(0)->isSelected() && List(*form)->topLevelItem(1)->isSelected());
        QVERIFY(C<QPushButton>(*form, "BtnClearFilesTXT")->isEnabled());
        // With nothing selected, the clear button empties the whole list and then disables itself.
        List(*form)->clearSelection();
        form->BtnClearFilesTXTClick();
        QCOMPARE(List(*form)->topLevelItemCount(), 0);
        QVERIFY(!C<QPushButton>(*form, "BtnClearFilesTXT")->isEnabled());
    }

    void addedFilesSkipDrawings()
    {
        for (const char* n : {"a.txt", "b.dgn", "c.DXF", "d.DWG", "e"})
            Spit(Scratch(n), "x\n");
        QStringList filters;
        // Replaces init's responder for this test only. It accepts the file dialog after selecting
        // five files in the scratch folder, and it keeps the dialog's name filters for the checks
        // below.
        SetModalResponder([&](QDialog& d) {
            auto* dialog = qobject_cast<QFileDialog*>(&d);
            if (!dialog)
                return int(QDialog::Rejected);
            filters = dialog->nameFilters();
            dialog->setDirectory(scratch->path());
            dialog->selectFile("\"a.txt\" \"b.dgn\" \"c.DXF\" \"d.DWG\" \"e\"");
            return int(QDialog::Accepted);
        });
        auto form = Open();
        form->BtnAddFilesTXTClick();
        // The .dgn, .DWG and extensionless files are dropped; .txt and .DXF stay. The check is
        // case-insensitive, since DXF is in capitals.
        QCOMPARE(Names(*form), QStringList({"a.txt", "c.DXF"}));
        QCOMPARE(Statuses(*form), QStringList({"", ""}));
        // Column 2 holds the full path of the added file.
        QCOMPARE(List(*form)->topLevelItem(1)->text(2), QString::fromStdString(Scratch("c.DXF")));
        QCOMPARE(filters.size(), 3);
        QVERIFY(filters.last().startsWith("Wszystkie pliki"));
        QVERIFY(C<QPushButton>(*form, "BtnClearFilesTXT")->isEnabled());
    }

    // ---- the clipboard ----

    void clipboardIsTransformed_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("result");
        // The non-ASCII point name "ż" must come back unchanged.
        QTest::newRow("lines with LF") << "1 486734.120 637112.450\nż 487012.780 637560.330\n"
                                       << "1 5788440.843 7500563.118\nż 5788707.143 7501018.695\n";
        QTest::newRow("CR LF, no final end") << "486734,12;637112,45\r\ntekst"
                                             << "5788440,84;7500563,12\r\ntekst";
    }

    void clipboardIsTransformed()
    {
        QFETCH(QString, text);
        QFETCH(QString, result);
        auto form = Open();
        QGuiApplication::clipboard()->setText(text);
        form->MenuItemTransformClipboardClick();
        QCOMPARE(QGuiApplication::clipboard()->text(), result);
        QVERIFY(Seen("Schowek przetransformowany.", mtInformation));
        // The clipboard run must leave nothing in the scratch .tmp folder.
        QVERIFY(fs::is_empty(Scratch(".tmp")));
    }

    void clipboardWithAnUntransformablePointIsKept()
    {
        AddOrthographicSystem();
        auto form = Open("WGS 84", "Ortho");
        const QString text = "52.1 19.2\n-52.5 -161.5\n";
        QGuiApplication::clipboard()->setText(text);
        form->MenuItemTransformClipboardClick();
        QCOMPARE(QGuiApplication::clipboard()->text(), text);
        QVERIFY(Seen("Wystąpił błąd podczas transformacji współrzędnych w schowku.", mtError));
        QVERIFY(Seen("w wierszu 2", mtError));
        QVERIFY(!Seen("Schowek przetransformowany.", mtInformation));
        QVERIFY(fs::is_empty(Scratch(".tmp")));
    }

    void clipboardWithoutCoordinatesInRangeIsKept()
    {
        auto form = Open();
        // The only pair is outside the range of "1992", so a warning, not an error, is expected.
        const QString text = "Raport\n1 5788440.843 7500563.118\n";
        QGuiApplication::clipboard()->setText(text);
        form->MenuItemTransformClipboardClick();
        QCOMPARE(QGuiApplication::clipboard()->text(), text);
        QVERIFY(Seen("Nie znaleziono współrzędnych w zakresie układu źródłowego", mtWarning));
        QVERIFY(!Seen("Schowek przetransformowany.", mtInformation));
        QVERIFY(fs::is_empty(Scratch(".tmp")));
    }

    void clipboardErrorIsReportedAndTextKept()
    {
        auto form = Open();
        Spit(Scratch("file"), "x");
        // DORVIK_TEMP_DIR points below a regular file, where no folder can be created, so the
        // clipboard transform must fail and keep its text.
        qputenv("DORVIK_TEMP_DIR", QByteArray::fromStdString(Scratch("file/tmp")));
        QGuiApplication::clipboard()->setText("486734.120 637112.450");
        form->MenuItemTransformClipboardClick();
        QCOMPARE(QGuiApplication::clipboard()->text(), QString("486734.120 637112.450"));
        QVERIFY(Seen("Wystąpił błąd podczas transformacji współrzędnych w schowku.", mtError));
        QVERIFY(!Seen("Schowek przetransformowany.", mtInformation));
    }

    // ---- recognition ----

    void recognitionByTheFirstFile_data()
    {
        QTest::addColumn<bool>("setUpFirst");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("expected"); // empty: not recognized
        QTest::addColumn<bool>("warned");
        // The box of 1992 holds the first pair; every number counts before a set-up.
        QTest::newRow("1992 point") << false << QByteArray("nr 1 486734.12 637112.45\n") << "1992" << false;
        QTest::newRow("outside every box") << false << QByteArray("-30000000.5 -30000000.5\n") << "" << true;
        QTest::newRow("no pair at all") << false << QByteArray("tekst\n7\n") << "" << false;
        // After a set-up for 1992 the small pair is outside its ranges.
        QTest::newRow("ranges of the set-up")
            << true << QByteArray("-30000000.5 -30000000.5\n486734.12 637112.45\n") << "1992" << false;
        QTest::newRow("DXF point") << false
                                   << QByteArray("  0\nSECTION\n  2\nENTITIES\n  0\nPOINT\n 10\n637112.45\n"
                                                 " 20\n486734.12\n  0\nENDSEC\n  0\nEOF\n")
                                   << "1992" << false;
    }

    void recognitionByTheFirstFile()
    {
        QFETCH(bool, setUpFirst);
        QFETCH(QByteArray, content);
        QFETCH(QString, expected);
        QFETCH(bool, warned);
        // Content starting with "  0" gets a .dxf name so it is read as a drawing.
        const std::string name = content.startsWith("  0") ? "r.dxf" : "r.txt";
        Spit(Scratch(name), content.toStdString());
        auto form = Open();
        auto* combo = C<QComboBox>(*form, "ComboBoxProj1");
        if (setUpFirst)
            QVERIFY(form->CheckTransformSetup());
        else
            combo->setCurrentIndex(-1);
        Add(*form, name);
        form->ButtonRecognizeProjectionClick();
        if (expected.isEmpty()) {
            // When nothing is recognized, the box keeps 1992 after a set-up and stays at -1
            // otherwise.
            QCOMPARE(combo->currentIndex(), setUpFirst ? combo->findText("1992") : -1);
        } else {
            std::string found;
            // The expected name comes from the same lookup for the known pair, so the test does
            // not rely on a fixed system name.
            FindProjectionByPoint(found, 486734.12, 637112.45);
            QCOMPARE(combo->currentText(), QString::fromStdString(found));
            QVERIFY(!found.empty());
        }
        QCOMPARE(Seen("Nie rozpoznano układu współrzędnych.", mtWarning), warned);
        // Recognition only reads the file; its bytes must not change.
        QCOMPARE(Slurp(Scratch(name)), content.toStdString());
    }

    void recognitionWithoutFilesOrPlatform()
    {
        auto form = Open();
        auto* combo = C<QComboBox>(*form, "ComboBoxProj1");
        const int before = combo->currentIndex();
        // No files and no CAD link: nothing is found, nothing is said.
        form->ButtonRecognizeProjectionClick();
        QCOMPARE(combo->currentIndex(), before);
        QVERIFY(messages.empty());
        // Files and a platform: the choice drops below the button.
        Spit(Scratch("r.txt"), "486734.12 637112.45\n");
        Add(*form, "r.txt");
        // With a view reader installed and a file listed, the button opens a choice menu instead
        // of recognizing at once.
        SetCadLinkViewReader([] { return TCadLinkView{12, 0}; });
        form->ButtonRecognizeProjectionClick();
        QMenu* menu = form->PopupMenuRecognizeSystem1;
        // Polls the event loop until the menu shows or the timeout passes.
        QTRY_VERIFY(menu->isVisible());
        menu->close();
        form->MenuItemRecognizeProjByDrawingClick();
        QVERIFY(messages.empty());
    }
};

// Creates the application object, runs every private slot in order, and needs the moc output
// included below for a Q_OBJECT class declared in a .cpp file.
QTEST_MAIN(TstTxtTab)
#include "tst_txttab.moc"
