// Task files: any file that loads into a form saves back to a file that
// loads to the same controls, and the saved file matches what it stores.
#include "fuzz/FuzzScratch.h"

#include "foundation/Encoding.h"
#include "foundation/Errors.h"
#include "foundation/IniFile.h"
#include "foundation/gui/FormState.h"
#include "foundation/gui/NvGrid.h"
#include "foundation/gui/ValEdit.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTextEdit>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

// Builds one control of each kind as a child of root, each with an object name and a class set
// through SetControlClass. These are what LoadControlsFromIni and SaveControlsToIni work from. Qt
// parent ownership deletes every control along with root.
struct TForm {
    QWidget root;
    QLineEdit* edit;
    TValEdit* val;
    QCheckBox* check;
    QRadioButton* radioA;
    QRadioButton* radioB;
    QComboBox* combo;
    QSpinBox* spin;
    QPlainTextEdit* memo;
    QTextEdit* rich;
    QAction* menu;
    TNvGrid* grid;

    TForm()
    {
        edit = Make<QLineEdit>("EditFile", "TEdit");
        val = new TValEdit(&root);
        val->setObjectName("EditX");
        val->SetPrecision(-1);
        SetControlClass(val, "TValEdit");
        check = Make<QCheckBox>("CheckBoxHausbrandt", "TCheckBox");
        // The two radio buttons share their own parent box, so Qt's auto-exclusivity ties them to
        // each other and to no other button.
        auto* box = new QWidget(&root);
        radioA = new QRadioButton(box);
        radioA->setObjectName("RadioButtonTtPoints");
        SetControlClass(radioA, "TRadioButton");
        radioB = new QRadioButton(box);
        radioB->setObjectName("RadioButtonTtProj");
        SetControlClass(radioB, "TRadioButton");
        combo = Make<QComboBox>("ComboBoxProj1", "TComboBox");
        // With four items, a loaded index can only be -1 through 3.
        combo->addItems({"1965/1", "1992", "2000/6", "2000/7"});
        spin = Make<QSpinBox>("SpinEditDecimals", "TSpinEdit");
        spin->setRange(0, 100);
        memo = Make<QPlainTextEdit>("MemoNotes", "TMemo");
        rich = Make<QTextEdit>("RichEditInfo", "TRichEdit");
        menu = new QAction(&root);
        menu->setObjectName("MenuStayOnTop");
        menu->setCheckable(true);
        SetControlClass(menu, "TMenuItem");
        grid = new TNvGrid(&root);
        grid->setObjectName("CalGrd");
        SetControlClass(grid, "TNvGrid");
    }

    // Creates a T under root, gives it its object name and class, and returns a raw pointer that
    // root owns.
    template <class T>
    T* Make(const char* name, const char* kind)
    {
        auto* w = new T(&root);
        w->setObjectName(name);
        SetControlClass(w, kind);
        return w;
    }

    // The same list, in the same order, is passed to every load, save and match call.
    std::vector<QObject*> Controls() const
    {
        return {edit, val, check, radioA, radioB, combo, spin, memo, rich, menu, grid};
    }

    // Compares the grid's row and column counts and every cell first, then each control's visible
    // state: texts, check states, combo index and spin value.
    bool SameAs(const TForm& o) const
    {
        const TNvGridModel& a = grid->Data();
        const TNvGridModel& b = o.grid->Data();
        if (a.RowCount() != b.RowCount() || a.ColCount() != b.ColCount())
            return false;
        for (int r = 0; r < a.RowCount(); ++r)
            for (int c = 0; c < a.ColCount(); ++c)
                if (a.Cell(c, r) != b.Cell(c, r))
                    return false;
        return edit->text() == o.edit->text() && val->text() == o.val->text() &&
               check->isChecked() == o.check->isChecked() && radioA->isChecked() == o.radioA->isChecked() &&
               radioB->isChecked() == o.radioB->isChecked() && combo->currentIndex() == o.combo->currentIndex() &&
               spin->value() == o.spin->value() && memo->toPlainText() == o.memo->toPlainText() &&
               rich->toPlainText() == o.rich->toPlainText() && menu->isChecked() == o.menu->isChecked();
    }
};

// Never destroyed: the process ends with the fuzzer's exit.
QApplication* gApp = nullptr;

}  // namespace

// Sets up the scratch directory and the offscreen platform, so no display is needed, before any
// widget exists. Qt requires argc and argv to stay valid for the application's lifetime, hence the
// statics. Only the program name is passed, so Qt never sees the fuzzer's own flags.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzz::MakeScratch();
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int qtArgc = 1;
    static char* qtArgv[] = {(*argv)[0], nullptr};
    (void)argc;
    gApp = new QApplication(qtArgc, qtArgv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string task = fuzz::Path("task.tra");
    const std::string saved = fuzz::Path("saved.tra");
    const std::string again = fuzz::Path("again.tra");
    // The whole input is the task file; no mode byte is taken from it.
    fuzz::Spit(task, std::string_view(reinterpret_cast<const char*>(data), size));
    fuzz::Remove(saved);
    fuzz::Remove(again);

    // The saved file is in Windows-1250: a text it cannot hold (a byte the
    // code page does not define, bad UTF-8, a character outside it) saves
    // as "?", so such a file holds its controls from the first save on.
    const std::string decoded = DecodeText(std::string_view(reinterpret_cast<const char*>(data), size));
    // The text counts as lossless when it holds no U+FFFD replacement character (bytes EF BF BD in
    // UTF-8) and survives a round trip through the ANSI code page unchanged.
    const bool lossless = decoded.find("\xEF\xBF\xBD") == std::string::npos &&
                          AnsiToUtf8(Utf8ToAnsi(decoded)) == decoded;
    TForm first;
    LoadControlsFromIni(TIniFile(task), first.Controls());
    // Values are trimmed on reading: an edit's outer blanks do not survive.
    auto blankEnds = [](const QString& t) {
        // Returns true for a non-empty text whose first or last character is a space or a control
        // character.
        return !t.isEmpty() && (t.front().unicode() <= ' ' || t.back().unicode() <= ' ');
    };
    // exact gates the checks that compare the first save with the original input. Without it, only
    // the later rounds must agree.
    const bool exact = lossless && !blankEnds(first.edit->text()) && !blankEnds(first.val->text());
    TIniFile savedIni(saved);
    try {
        // Saving a loaded form must never throw. The error text is printed before the run fails.
        SaveControlsToIni(savedIni, first.Controls());
    } catch (const EDorvikError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        fuzz::Fail("a loaded form could not be saved");
    }
    if (exact && !ControlsMatchIni(savedIni, first.Controls())) {
        // On a mismatch, each control is checked on its own so the log names the ones that differ.
        for (QObject* c : first.Controls())
            if (!ControlsMatchIni(savedIni, {c}))
                std::fprintf(stderr, "differs: %s\n", c->objectName().toUtf8().constData());
        fuzz::Fail("a saved form does not match its file");
    }

    // From the second save on, the file and the form stay as they are.
    TForm second;
    LoadControlsFromIni(savedIni, second.Controls());
    if (exact)
        fuzz::Check(second.SameAs(first), "a saved file loads to other controls");
    TIniFile againIni(again);
    // This second save is checked even when exact is false: from here on, the form and its file
    // must stay as they are.
    SaveControlsToIni(againIni, second.Controls());
    fuzz::Check(ControlsMatchIni(againIni, second.Controls()), "a reloaded form does not match its file");
    std::string a, b, c;
    fuzz::Slurp(saved, a);
    fuzz::Slurp(again, b);
    if (exact)
        fuzz::Check(a == b, "saving the reloaded form gave another file");
    // A third round must reproduce the second: the same controls and the same file bytes as
    // again.tra.
    TForm third;
    LoadControlsFromIni(againIni, third.Controls());
    fuzz::Check(third.SameAs(second), "a saved file loads to other controls");
    TIniFile thirdIni(fuzz::Path("third.tra"));
    // The file is removed first, so c holds only what this save wrote.
    fuzz::Remove(thirdIni.FileName());
    SaveControlsToIni(thirdIni, third.Controls());
    fuzz::Slurp(thirdIni.FileName(), c);
    fuzz::Check(b == c, "saving the reloaded form gave another file");
    return 0;
}
