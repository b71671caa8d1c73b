// The English language file on the live forms: every "Translations" path
// reaches a control and a property it sets, and once translated no form
// shows a Polish text (names of coordinate systems aside).
#include "ScratchFolders.h"
#include "app/AboutBox.h"
#include "app/AppIdentity.h"
#include "app/AppLanguage.h"
#include "app/DorvikMain.h"
#include "cadlink/gui/CadForms.h"
#include "engine/gui/ProjectionsDlg.h"
#include "engine/ProjList.h"
#include "engine/Transform.h"
#include "foundation/AppIniFile.h"
#include "foundation/IniFile.h"
#include "foundation/NvLang.h"
#include "foundation/gui/DialogSeam.h"
#include "foundation/gui/LangForms.h"
#include "foundation/gui/NvDialogs.h"
#include "foundation/gui/SmallMessage.h"
#include "foundation/gui/Wait.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <filesystem>
#include <fstream>
#include <memory>

namespace fs = std::filesystem;

namespace {

// The language file of the source tree (DORVIK_TEST_DATA is <root>/tests/app/data).
std::string SourceEnglishFile()
{
    // The path climbs three parents from DORVIK_TEST_DATA to the source root and then appends
    // resources/English.lng. For example, <root>/tests/app/data goes to <root>/tests/app, then
    // <root>/tests, then <root>.
    return (fs::path(DORVIK_TEST_DATA).parent_path().parent_path().parent_path() / "resources" /
            "English.lng")
        .string();
}

// Controls whose texts are names of coordinate systems.
const char* const kSystemNameControls[] = {"ComboBoxProj1", "ComboBoxProj2",
                                           "CheckListBoxProjections"};

// Names are compared exactly, with case, unlike the case-insensitive lookup in FindIn.
// ReadableTexts skips a matching control and everything below it, because its entries are names of
// systems rather than texts a language file translates.
bool IsSystemNameControl(const QObject* o)
{
    for (const char* name : kSystemNameControls)
        if (o->objectName() == QLatin1String(name))
            return true;
    return false;
}

// Returns at the first character found among the lower- and upper-case Polish diacritic letters. A
// Polish word written only in ASCII letters passes here, so only the unchanged-text check in
// noFormIsLeftInPolish can catch it.
bool HasPolishLetter(const QString& text)
{
    static const QString letters = QStringLiteral("ąćęłńóśźżĄĆĘŁŃÓŚŹŻ");
    for (QChar c : text)
        if (letters.contains(c))
            return true;
    return false;
}

// A menu is itself a window in Qt, yet its texts belong to the form that holds it, so it is kept.
// A dialog parented to a form is skipped, so its texts and names are never counted under that
// form.
bool IsOtherWindow(const QObject* o)
{
    auto* w = qobject_cast<const QWidget*>(o);
    return w && w->isWindow() && !qobject_cast<const QMenu*>(w);
}

// A component path resolved as the translator does: the form among the
// top-level windows, then each name the first match depth-first among
// what the previous one holds (other windows excepted).
QObject* FindIn(QObject* parent, const QString& name)
{
    // The search is depth-first over children in their order. When two controls share a name, the
    // first one reached wins and the later one cannot be addressed.
    for (QObject* child : parent->children()) {
        // Without this skip, a name could resolve to a control inside a dialog that the form owns.
        if (IsOtherWindow(child))
            continue;
        if (child->objectName().compare(name, Qt::CaseInsensitive) == 0)
            return child;
        if (QObject* found = FindIn(child, name))
            return found;
    }
    return nullptr;
}

// "TAboutBox.OKButton.Caption" gives property "Caption": TAboutBox is looked up among the
// top-level widgets, then OKButton below it. Each part is trimmed of spaces. A path with one part,
// or any part that matches nothing, returns nullptr.
QObject* Resolve(const QString& path, QString& property)
{
    QStringList names = path.split(QLatin1Char('.'));
    property = names.takeLast().trimmed();
    QObject* at = nullptr;
    for (const QString& raw : names) {
        const QString name = raw.trimmed();
        // Only the first name is looked up among top-level widgets, so a form must already exist
        // before its paths can resolve.
        if (!at) {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->objectName().compare(name, Qt::CaseInsensitive) == 0) {
                    at = w;
                    break;
                }
        } else {
            at = FindIn(at, name);
        }
        if (!at)
            return nullptr;
    }
    return at;
}

// A QTabWidget keeps its pages in an inner QStackedWidget. The tab widget is therefore the parent
// of the page's parent; any other parentage gives null.
QTabWidget* TabOfPage(QWidget* w)
{
    QWidget* stack = w->parentWidget();
    return stack && qobject_cast<QStackedWidget*>(stack)
               ? qobject_cast<QTabWidget*>(stack->parentWidget())
               : nullptr;
}

// What the user sees of a translated property; false when the property is
// not one a language file can set on that control.
bool ShownText(QObject* o, const QString& property, QString& shown)
{
    // Property names are compared in lower case, so "Caption" and "caption" are treated alike.
    // "hint" means the tooltip of a widget or an action.
    const QString p = property.toLower();
    auto* w = qobject_cast<QWidget*>(o);
    auto* a = qobject_cast<QAction*>(o);
    if (p == QLatin1String("hint")) {
        if (!w && !a)
            return false;
        shown = w ? w->toolTip() : a->toolTip();
        return true;
    }
    // Combo items, list items and plain-text lines are joined with ';'. The expected value is not
    // split, so the file must give such a value with its entries separated by ';'.
    if (p == QLatin1String("items") || p == QLatin1String("lines")) {
        QStringList items;
        if (auto* c = qobject_cast<QComboBox*>(o)) {
            for (int i = 0; i < c->count(); ++i)
                items << c->itemText(i);
        } else if (auto* l = qobject_cast<QListWidget*>(o)) {
            for (int i = 0; i < l->count(); ++i)
                items << l->item(i)->text();
        } else if (auto* m = qobject_cast<QPlainTextEdit*>(o)) {
            items = m->toPlainText().split(QLatin1Char('\n'));
        } else {
            return false;
        }
        shown = items.join(QLatin1Char(';'));
        return true;
    }
    // Any other property, for example a width, is reported as not settable, which fails the test
    // for that path.
    if (p != QLatin1String("caption") && p != QLatin1String("text"))
        return false;
    if (a) {
        shown = a->text();
        return true;
    }
    if (!w)
        return false;
    // The tab page check comes first, because a page's caption is shown as its tab text and not on
    // the page itself. The window title is the last choice, used only for a top-level widget of
    // none of the listed types.
    if (QTabWidget* tab = TabOfPage(w))
        shown = tab->tabText(tab->indexOf(w));
    else if (auto* b = qobject_cast<QAbstractButton*>(w))
        shown = b->text();
    else if (auto* l = qobject_cast<QLabel*>(w))
        shown = l->text();
    else if (auto* g = qobject_cast<QGroupBox*>(w))
        shown = g->title();
    else if (auto* e = qobject_cast<QLineEdit*>(w))
        shown = e->text();
    else if (auto* m = qobject_cast<QMenu*>(w))
        shown = m->title();
    else if (auto* t = qobject_cast<QPlainTextEdit*>(w))
        shown = t->toPlainText();
    else if (w->isWindow())
        shown = w->windowTitle();
    else
        return false;
    return true;
}

// The texts a user can read on a form: captions, hints, list items and
// column titles, each with the name of the control holding it.
QStringList ReadableTexts(QWidget* form)
{
    // Each entry is "objectName: text", so one text on two controls gives two entries. Empty texts
    // are dropped by add.
    QStringList texts;
    auto add = [&texts](const QObject* o, const QString& text) {
        if (!text.isEmpty())
            texts << o->objectName() + QLatin1String(": ") + text;
    };
    // A frameless window shows no title.
    if (!(form->windowFlags() & Qt::FramelessWindowHint))
        add(form, form->windowTitle());
    // A breadth-first queue walks the whole object tree below the form.
    QList<QObject*> todo = form->children();
    while (!todo.isEmpty()) {
        QObject* o = todo.takeFirst();
        // This skip comes before the children are queued, so the descendants of a skipped window
        // or system-name control are never read.
        if (IsOtherWindow(o) || IsSystemNameControl(o))
            continue;
        // Children are queued before the type checks, so the actions' continue below still lets
        // their descendants be visited.
        todo << o->children();
        if (auto* a = qobject_cast<QAction*>(o)) {
            add(a, a->text());
            add(a, a->toolTip());
            continue;
        }
        auto* w = qobject_cast<QWidget*>(o);
        if (!w)
            continue;
        add(w, w->toolTip());
        // A tab widget gives its tab captions in addition to its tooltip. Each page's own texts
        // come later, when the queue reaches the page.
        if (auto* tabs = qobject_cast<QTabWidget*>(w))
            for (int i = 0; i < tabs->count(); ++i)
                add(w, tabs->tabText(i));
        // A widget gives at most one kind of main text, taken from the first type that matches in
        // this chain.
        if (auto* b = qobject_cast<QAbstractButton*>(w))
            add(w, b->text());
        else if (auto* l = qobject_cast<QLabel*>(w))
            add(w, l->text());
        else if (auto* g = qobject_cast<QGroupBox*>(w))
            add(w, g->title());
        else if (auto* m = qobject_cast<QMenu*>(w))
            add(w, m->title());
        else if (auto* e = qobject_cast<QLineEdit*>(w))
            add(w, e->text());
        else if (auto* t = qobject_cast<QPlainTextEdit*>(w))
            add(w, t->toPlainText());
        else if (auto* c = qobject_cast<QComboBox*>(w))
            for (int i = 0; i < c->count(); ++i)
                add(w, c->itemText(i));
        // An item view gives its column titles and then the display text of every cell, read row
        // by row.
        if (auto* view = qobject_cast<QAbstractItemView*>(w); view && view->model()) {
            QAbstractItemModel* model = view->model();
            for (int c = 0; c < model->columnCount(); ++c)
                add(w, model->headerData(c, Qt::Horizontal).toString());
            for (int r = 0; r < model->rowCount(); ++r)
                for (int c = 0; c < model->columnCount(); ++c)
                    add(w, model->data(model->index(r, c)).toString());
        }
    }
    return texts;
}

// qFatal ends the whole run, not just the current test, when the window is never exposed.
void Show(QWidget& w)
{
    w.show();
    if (!QTest::qWaitForWindowExposed(&w))
        qFatal("window not exposed");
}

} // namespace

// Texts that read the same in both languages: the product's identity, the
// words English shares.
const char* const kSameInBothLanguages[] = {
    "OK", "Start!", "Status", "Import CSV...", "Import CSV", "TXT", "DXF",
};

// Numbers and marks read the same in any language.
bool HasLetter(const QString& text)
{
    for (QChar c : text)
        if (c.isLetter())
            return true;
    return false;
}

class TstEnglishForms : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> scratch;
    std::string bin;  // the scratch program folder, with "/"

    // Writes Languages.ini into the scratch program folder, then starts the main module again.
    // Clearing the language file and TransfDir sets up the starting state that the existing
    // comment describes.
    void ChooseLanguage(const char* name)
    {
        // The file is written in binary mode, so the "\r\n" line ends reach it unchanged on every
        // platform.
        std::ofstream(bin + "Languages.ini", std::ios::binary)
            << "[Language]\r\nName=" << name << "\r\nHelpFile=Dorvik.chm\r\n";
        // As at the program's start: no language file yet.
        DorvikMainStartup();
        GlobalLanguage->SetLanguageFile("");
        TransfDir.clear();
    }

    // Every form opened as the program opens it, and the texts it shows,
    // by form. The modal windows are answered once shown.
    QMap<QString, QStringList> OpenEveryForm()
    {
        // The map is keyed by objectName, so a second form with the same name replaces the first
        // one's texts.
        QMap<QString, QStringList> texts;
        TDorvikFrm main;
        Show(main);
        texts[main.objectName()] = ReadableTexts(&main);
        {
            TProjectionsFrm projections;
            Show(projections);
            texts[projections.objectName()] = ReadableTexts(&projections);
        }
        // The responder receives each modal dialog, shows it, records its texts, hides it and
        // answers mrAbort, so no modal loop waits for a user.
        SetModalResponder([&texts](QDialog& d) {
            Show(d);
            texts[d.objectName()] = ReadableTexts(&d);
            d.hide();
            return int(mrAbort);
        });
        // The About box goes through the responder above, so its texts land in the map as well.
        ShowAboutBox();
        {
            // This block destroys the four CAD dialogs before the wait, so none of them is still
            // alive during the later steps.
            TVelmordetectFrm detect;
            TVelmorselectFrm select;
            TVelmorrunerrFrm notRunning;
            TVelmorcplFrm settings;
            for (QDialog* d : std::initializer_list<QDialog*>{&detect, &select, &notRunning, &settings}) {
                Show(*d);
                texts[d->objectName()] = ReadableTexts(d);
            }
        }
        // The file sits in the scratch folder and nothing creates it. A nonzero result from the
        // wait only logs a warning and does not fail the test.
        const std::string never = scratch->path().toStdString() + "/never.txt";
        if (WaitForFile(never, 1, "Waiting for the CAD program", 0, 3, "") != 0)
            qWarning("the wait ended without its window");
        ShowMessageDialog(QStringLiteral("Dorvik"), QStringLiteral("Done"));
        // The responder is removed before the small message, which is read directly through
        // CurrentSmallMessage. If that returns null, its form is missing from the map and later
        // fails as "not opened".
        SetModalResponder(nullptr);
        ShowSmallMessage(std::string("Reading the drawing..."));
        if (TSmallMessageFrm* small = CurrentSmallMessage())
            texts[small->objectName()] = ReadableTexts(small);
        CloseSmallMessage();
        return texts;
    }

private slots:
    // The translator is installed after the language module starts and before any form is built.
    // cleanupTestCase shuts the modules down in reverse order.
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

    // Each test gets a fresh scratch tree with its own copies of the projection list, the new-task
    // template and the source English file.
    void init()
    {
        scratch = std::make_unique<QTemporaryDir>();
        QVERIFY(scratch->isValid());
        const QByteArray root = scratch->path().toUtf8();
        PointFoldersAt(root);
        bin = scratch->path().toStdString() + "/bin/";
        fs::create_directories(bin + "Transf");
        fs::copy_file(std::string(DORVIK_BIN_DIR) + "/Transf/proj.txt", bin + "Transf/proj.txt");
        fs::copy_file(std::string(DORVIK_BIN_DIR) + "/_new.tr_", bin + "_new.tr_");
        fs::copy_file(SourceEnglishFile(), bin + "English.lng");
        SetProgramPath(bin + "Dorvik");
        // Every message box is answered mrOk, so none can block a test.
        SetMessageResponder([](const TMessageRequest&) { return int(mrOk); });
    }

    // Closes the small message and drops both responders. It also sets the language back to
    // "Polski", so each test starts from the same state.
    void cleanup()
    {
        CloseSmallMessage();
        SetMessageResponder(nullptr);
        SetModalResponder(nullptr);
        DorvikMainShutdown();
        GlobalLanguage->SetLanguageFile("");
        AppLanguageName = "Polski";
        scratch.reset();
    }

    void everyPathReachesAControlAndAProperty()
    {
        ChooseLanguage("English");
        // Every form the file names, open at once.
        TDorvikFrm main;
        Show(main);
        QCOMPARE(AppLanguageName, std::string("English"));
        TProjectionsFrm projections;
        Show(projections);
        TAboutBox about;
        TWaitFrm wait;
        TNvInputQueryFrm query;
        TVelmordetectFrm detect;
        TVelmorselectFrm select;
        TVelmorrunerrFrm notRunning;
        TVelmorcplFrm settings;
        ShowSmallMessage(std::string("..."));
        QVERIFY(CurrentSmallMessage());
        // Translate runs once, after all the forms exist, so every path has a target to act on.
        GlobalLanguage->Translate();

        // Reads the same file the translator used, taking the path from GlobalLanguage.
        const TIniFile lng(GlobalLanguage->LanguageFile());
        const std::vector<std::string> paths = lng.ReadSection("Translations");
        QVERIFY(!paths.empty());
        for (const std::string& path : paths) {
            QString property;
            QObject* target = Resolve(QString::fromStdString(path), property);
            QVERIFY2(target, ("no such control: " + path).c_str());
            QString shown;
            QVERIFY2(ShownText(target, property, shown),
                     ("not a property a translation sets: " + path).c_str());
            QString expected = QString::fromStdString(lng.ReadString("Translations", path, ""));
            // The file writes a line break as "#13", so "A#13B" is compared as "A\nB".
            expected.replace(QLatin1String("#13"), QLatin1String("\n"));
            QCOMPARE(shown, expected);
        }
    }

    // Opens every form once in Polish and once in English. An English entry counts as left in
    // Polish if it has a Polish letter, or if it is identical in Polish, contains a letter and is
    // not on the list of shared texts.
    void noFormIsLeftInPolish()
    {
        ChooseLanguage("Polski");
        const QMap<QString, QStringList> polish = OpenEveryForm();
        // The main module is shut down between the two runs, so the English run starts from a
        // clean start-up.
        DorvikMainShutdown();
        ChooseLanguage("English");
        const QMap<QString, QStringList> english = OpenEveryForm();
        QCOMPARE(AppLanguageName, std::string("English"));

        // Only these forms are checked for leftover Polish. The other recorded forms still have to
        // match between the two runs through the key comparison below.
        const QStringList forms = {"DorvikFrm", "ProjectionsFrm", "TAboutBox", "WaitFrm",
                                   "NvInputQueryFrm", "SmallMessageFrm"};
        // Both runs must have opened the same set of forms, by objectName.
        QCOMPARE(english.keys(), polish.keys());
        QStringList same;
        for (const char* text : kSameInBothLanguages)
            same << QString::fromLatin1(text);
        // The callers' own texts and the product's identity.
        same << "Dorvik" << "Done" << "Waiting for the CAD program" << "Reading the drawing..."
             << QString::fromStdString(AppProductAndVersion())
             << QString::fromStdString(AppCopyrightNotice()) << AppMakerWebAddress;
        QStringList left;
        for (const QString& form : forms) {
            QVERIFY2(english.contains(form), qPrintable("not opened: " + form));
            for (const QString& entry : english[form]) {
                // The text after the first ": " is taken, so "OKButton: OK" gives "OK".
                const QString text = entry.mid(entry.indexOf(QLatin1String(": ")) + 2);
                // HasLetter keeps pure numbers and marks from counting as untranslated, and the
                // shared-text list does the same for words both languages use.
                const bool unchanged =
                    polish[form].contains(entry) && HasLetter(text) && !same.contains(text);
                if (HasPolishLetter(text) || unchanged)
                    left << form + "." + entry;
            }
        }
        QVERIFY2(left.isEmpty(), qPrintable("still in Polish:\n" + left.join('\n')));
    }
};

QTEST_MAIN(TstEnglishForms)
#include "tst_english_forms.moc"
