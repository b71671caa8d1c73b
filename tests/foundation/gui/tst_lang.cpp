// The translator's form side over a small widget tree.
#include "foundation/Encoding.h"
#include "foundation/Errors.h"
#include "foundation/Lang.h"
#include "foundation/gui/LangForms.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QMenu>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

// Each test gets a freshly built FormMain, a second form and a new TLanguage from init.
class TstLang : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void appliesPropertiesByPath();
    void missingComponentsAndPropertiesChangeNothing();
    void listValuesNeedTwoParts();
    void aSelectionOutOfRangeIsCleared();
    void aBadIntegerIsSkipped_data();
    void aBadIntegerIsSkipped();
    void usePropertiesAppliesOnlyTheGivenPaths();
    void aDialogOverTheFormIsAFormOfItsOwn();

private:
    // Writes a [Translations] section with the given lines and an empty [Messages] section in the
    // chosen encoding, then points lang at the file; UTF-16 LE with a BOM by default.
    void writeLanguage(const QString& translations, TTextEncoding encoding = TTextEncoding::Utf16LeBom);
    template <class T> T* find(const char* name) { return form->findChild<T*>(QString::fromLatin1(name)); }

    QTemporaryDir dir;
    std::unique_ptr<QWidget> form;
    std::unique_ptr<QWidget> other;
    TLanguage lang;
};

void TstLang::writeLanguage(const QString& translations, TTextEncoding encoding)
{
    // The translations come from QString::toStdString, that is UTF-8, and EncodeText turns the
    // whole text into the chosen encoding.
    const std::string text = "[Translations]\r\n" + translations.toStdString() + "[Messages]\r\n";
    const std::string path = dir.filePath(QStringLiteral("test.lng")).toStdString();
    QFile f(QString::fromStdString(path));
    // QVERIFY inside this helper only returns from the helper, so the calling test goes on and
    // fails at its own checks.
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    const std::string bytes = EncodeText(text, encoding);
    f.write(bytes.data(), static_cast<qint64>(bytes.size()));
    f.close();
    lang.SetLanguageFile(path);
}

void TstLang::init()
{
    // The layouts reparent every widget to the form, so findChild reaches them by name at any
    // depth, including the combo and list inside the group box.
    form = std::make_unique<QWidget>();
    form->setObjectName(QStringLiteral("FormMain"));
    form->setWindowTitle(QStringLiteral("Dorvik"));
    auto* layout = new QVBoxLayout(form.get());
    auto* button = new QPushButton(QStringLiteral("Start"));
    button->setObjectName(QStringLiteral("BtnStart"));
    layout->addWidget(button);
    auto* label = new QLabel(QStringLiteral("Etykieta"));
    label->setObjectName(QStringLiteral("Label1"));
    layout->addWidget(label);
    auto* check = new QCheckBox(QStringLiteral("Kopia"));
    check->setObjectName(QStringLiteral("CheckBox1"));
    layout->addWidget(check);
    auto* group = new QGroupBox(QStringLiteral("Opcje"));
    group->setObjectName(QStringLiteral("GroupBox1"));
    auto* inner = new QVBoxLayout(group);
    auto* combo = new QComboBox;
    combo->setObjectName(QStringLiteral("ComboBox1"));
    combo->addItems({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    // Index 2 lets listValuesNeedTwoParts and aSelectionOutOfRangeIsCleared see whether a
    // selection survives new items.
    combo->setCurrentIndex(2);
    inner->addWidget(combo);
    auto* list = new QListWidget;
    list->setObjectName(QStringLiteral("ListBox1"));
    list->addItems({QStringLiteral("x"), QStringLiteral("y")});
    inner->addWidget(list);
    layout->addWidget(group);
    auto* tabs = new QTabWidget;
    tabs->setObjectName(QStringLiteral("PageControl1"));
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("TabSheet1"));
    tabs->addTab(page, QStringLiteral("Pliki"));
    layout->addWidget(tabs);
    auto* memo = new QPlainTextEdit(QStringLiteral("l1\nl2"));
    memo->setObjectName(QStringLiteral("Memo1"));
    layout->addWidget(memo);
    auto* edit = new QLineEdit(QStringLiteral("tekst"));
    edit->setObjectName(QStringLiteral("Edit1"));
    layout->addWidget(edit);
    auto* spin = new QSpinBox;
    spin->setObjectName(QStringLiteral("SpinEdit1"));
    spin->setRange(0, 100);
    layout->addWidget(spin);

    // A second top-level form with a button of the same name, so a path must pick its form by the
    // first part.
    other = std::make_unique<QWidget>();
    other->setObjectName(QStringLiteral("FormOther"));
    auto* otherButton = new QPushButton(QStringLiteral("Start"), other.get());
    otherButton->setObjectName(QStringLiteral("BtnStart"));

    // A fresh language per test; ";" is the separator that splits list values into items.
    lang = TLanguage();
    lang.SetSeparator(";");
    InstallFormTranslator();
}

void TstLang::cleanup()
{
    // The applier set by InstallFormTranslator is removed before the forms are destroyed.
    TLanguage::SetApplier(nullptr);
    form.reset();
    other.reset();
}

void TstLang::appliesPropertiesByPath()
{
    // Both encodings must give the same results.
    for (TTextEncoding enc : {TTextEncoding::Utf16LeBom, TTextEncoding::Ansi}) {
        // Paths match regardless of case and spaces around the dots and the '='; "#13" in a value
        // becomes a line break, Hint sets the tooltip, and Caption sets a window title, text,
        // group title or tab text by widget kind; ";" inside a Caption is kept.
        writeLanguage(QString::fromUtf8(
                          "formmain.Caption=Główne okno\r\n"
                          "FormMain.BtnStart.Caption=Start now\r\n"
                          " FORMMAIN . btnstart . Hint = Starts it\r\n"
                          "FormMain.Label1.Caption=First#13Second\r\n"
                          "FormMain.CheckBox1.Caption=Save a copy; keep it\r\n"
                          "FormMain.GroupBox1.Caption=Options\r\n"
                          "FormMain.TabSheet1.Caption=Files\r\n"
                          "FormMain.Edit1.Text=typed\r\n"
                          "FormMain.SpinEdit1.Value=7\r\n"
                          "FormMain.Edit1.MaxLength=12\r\n"
                          "FormOther.BtnStart.Caption=Other start\r\n"),
                      enc);
        lang.Translate();
        QCOMPARE(form->windowTitle(), QString::fromUtf8("Główne okno"));
        QCOMPARE(find<QPushButton>("BtnStart")->text(), QStringLiteral("Start now"));
        QCOMPARE(find<QPushButton>("BtnStart")->toolTip(), QStringLiteral("Starts it"));
        QCOMPARE(find<QLabel>("Label1")->text(), QStringLiteral("First\nSecond"));
        QCOMPARE(find<QCheckBox>("CheckBox1")->text(), QStringLiteral("Save a copy; keep it"));
        QCOMPARE(find<QGroupBox>("GroupBox1")->title(), QStringLiteral("Options"));
        QCOMPARE(find<QTabWidget>("PageControl1")->tabText(0), QStringLiteral("Files"));
        QCOMPARE(find<QLineEdit>("Edit1")->text(), QStringLiteral("typed"));
        QCOMPARE(find<QSpinBox>("SpinEdit1")->value(), 7);
        QCOMPARE(find<QLineEdit>("Edit1")->maxLength(), 12);
        // FormOther's own entry reaches its button, and FormMain's does not.
        QCOMPARE(other->findChild<QPushButton*>(QStringLiteral("BtnStart"))->text(),
                 QStringLiteral("Other start"));
    }
}

void TstLang::missingComponentsAndPropertiesChangeNothing()
{
    // The lines name a missing component, a missing form, no form at all, a missing property, a
    // Qt-internal child and an empty value; none applies, but the valid last line still does.
    writeLanguage(QStringLiteral(
        "FormMain.Missing.Caption=x\r\n"
        "NoForm.BtnStart.Caption=x\r\n"
        "Caption=orphan\r\n"
        "FormMain.BtnStart.NoSuchProperty=x\r\n"
        "FormMain.qt_tabwidget_stackedwidget.Hint=internal\r\n"
        "FormMain.Edit1.Text=\r\n"
        "FormMain.Label1.Caption=Still applied\r\n"));
    lang.Translate();
    QCOMPARE(find<QPushButton>("BtnStart")->text(), QStringLiteral("Start"));
    QCOMPARE(find<QLineEdit>("Edit1")->text(), QStringLiteral("tekst"));
    QCOMPARE(form->windowTitle(), QStringLiteral("Dorvik"));
    // The tab widget's internal child can be found by that name, yet the entry for it is ignored.
    QCOMPARE(find<QWidget>("qt_tabwidget_stackedwidget")->toolTip(), QString());
    QCOMPARE(find<QLabel>("Label1")->text(), QStringLiteral("Still applied"));
}

void TstLang::listValuesNeedTwoParts()
{
    auto* combo = find<QComboBox>("ComboBox1");
    int changes = 0;
    // Counts index changes, to prove that replacing the items emits no currentIndexChanged.
    connect(combo, &QComboBox::currentIndexChanged, this, [&changes] { ++changes; });
    // "one; two ;three;" gives three trimmed items, and "a;;b" keeps its empty middle item;
    // "single" has only one part, so the memo is left alone.
    writeLanguage(QStringLiteral(
        "FormMain.ComboBox1.Items=one; two ;three;\r\n"
        "FormMain.ListBox1.Items=a;;b\r\n"
        "FormMain.Memo1.Lines=single\r\n"));
    lang.Translate();
    QCOMPARE(combo->count(), 3);
    QCOMPARE(combo->itemText(1), QStringLiteral("two"));
    QCOMPARE(combo->itemText(2), QStringLiteral("three"));
    // The user's choice stays, and no change is reported.
    QCOMPARE(combo->currentIndex(), 2);
    QCOMPARE(changes, 0);
    auto* list = find<QListWidget>("ListBox1");
    QCOMPARE(list->count(), 3);
    QCOMPARE(list->item(1)->text(), QString());
    QCOMPARE(find<QPlainTextEdit>("Memo1")->toPlainText(), QStringLiteral("l1\nl2"));

    writeLanguage(QStringLiteral("FormMain.Memo1.Lines=first;second\r\n"));
    lang.Translate();
    QCOMPARE(find<QPlainTextEdit>("Memo1")->toPlainText(), QStringLiteral("first\nsecond"));
}

void TstLang::aSelectionOutOfRangeIsCleared()
{
    // Two items replace three while index 2 is selected; the index no longer fits, so it becomes
    // -1.
    writeLanguage(QStringLiteral("FormMain.ComboBox1.Items=one;two\r\n"));
    lang.Translate();
    QCOMPARE(find<QComboBox>("ComboBox1")->count(), 2);
    QCOMPARE(find<QComboBox>("ComboBox1")->currentIndex(), -1);
}

void TstLang::aBadIntegerIsSkipped_data()
{
    QTest::addColumn<QString>("entry");
    // Each row holds a value that is not a plain whole number, for a property, a position and a
    // size.
    QTest::newRow("integer property") << QStringLiteral("FormMain.SpinEdit1.Value=seven");
    QTest::newRow("position") << QStringLiteral("FormMain.Label1.Left=12px");
    QTest::newRow("size") << QStringLiteral("FormMain.BtnStart.Width=1e3");
}

void TstLang::aBadIntegerIsSkipped()
{
    QFETCH(QString, entry);
    // The lines before and after the bad entry must still apply, and the position and size must
    // not change.
    writeLanguage(QStringLiteral("FormMain.Label1.Caption=Before\r\n") + entry +
                  QStringLiteral("\r\nFormMain.BtnStart.Caption=After\r\n"));
    const int width = find<QPushButton>("BtnStart")->width();
    const int left = find<QLabel>("Label1")->x();
    // Nothing leaves Translate; the damaged value alone is passed over.
    try {
        lang.Translate();
    } catch (...) {
        QFAIL("Translate raised");
    }
    QCOMPARE(find<QLabel>("Label1")->text(), QStringLiteral("Before"));
    QCOMPARE(find<QPushButton>("BtnStart")->text(), QStringLiteral("After"));
    QCOMPARE(find<QPushButton>("BtnStart")->width(), width);
    QCOMPARE(find<QLabel>("Label1")->x(), left);
}

void TstLang::usePropertiesAppliesOnlyTheGivenPaths()
{
    writeLanguage(QStringLiteral(
        "FormMain.Label1.Caption=Label text\r\n"
        "FormMain.BtnStart.Caption=Button text\r\n"));
    // With UseProperties set, only the listed paths apply; they match regardless of case, and the
    // unknown path and the blank entry are ignored.
    lang.UseProperties = true;
    lang.Properties() = {"formmain.btnstart.caption", "FormMain.Nothing.Caption", "  "};
    lang.Translate();
    QCOMPARE(find<QPushButton>("BtnStart")->text(), QStringLiteral("Button text"));
    QCOMPARE(find<QLabel>("Label1")->text(), QStringLiteral("Etykieta"));
}

void TstLang::aDialogOverTheFormIsAFormOfItsOwn()
{
    // A dialog parented to the form is translated under its own name, while the menu and its
    // action are reached through the form's path.
    auto* dialog = new QDialog(form.get());
    dialog->setObjectName(QStringLiteral("DlgChild"));
    auto* ok = new QPushButton(QStringLiteral("OK"), dialog);
    ok->setObjectName(QStringLiteral("BtnOnDialog"));
    auto* menu = new QMenu(form.get());
    menu->setObjectName(QStringLiteral("MenuFile"));
    auto* action = menu->addAction(QStringLiteral("Otwórz"));
    action->setObjectName(QStringLiteral("MenuItemOpen"));
    writeLanguage(QString::fromUtf8(
        "FormMain.BtnOnDialog.Caption=Through the form\r\n"
        "DlgChild.Caption=Dialog title\r\n"
        "dlgchild.btnondialog.Caption=Through the dialog\r\n"
        "FormMain.MenuItemOpen.Caption=Open\r\n"
        "FormMain.MenuFile.Caption=File\r\n"));
    lang.Translate();
    QCOMPARE(ok->text(), QStringLiteral("Through the dialog"));
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Dialog title"));
    QCOMPARE(action->text(), QStringLiteral("Open"));
    QCOMPARE(menu->title(), QStringLiteral("File"));

    // With only the form path given, the dialog's button keeps the text set earlier.
    writeLanguage(QStringLiteral("FormMain.BtnOnDialog.Caption=Through the form\r\n"));
    lang.Translate();
    QCOMPARE(ok->text(), QStringLiteral("Through the dialog"));
}

QTEST_MAIN(TstLang)
#include "tst_lang.moc"
