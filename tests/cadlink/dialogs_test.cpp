// The platform choice, the not-running dialog and the CAD settings dialog,
// offscreen: each window is answered by the test through the dialog seam,
// which clicks its controls as the user would.
#include "cadlink/gui/CadDetect.h"
#include "cadlink/link/CadSettings.h"
#include "foundation/GWindows.h"
#include "foundation/gui/NvDialogs.h"
#include "platform/Registry.h"
#include "tests/cadlink/CadLinkFixture.h"

#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>

#include <filesystem>

namespace {

// Looks up a control of type T by object name anywhere under the dialog. A missing control fails
// the test with the name as the message, and the null pointer is still returned to the caller.
template <class T>
T* Child(QDialog& d, const char* name)
{
    T* w = d.findChild<T*>(name);
    EXPECT_TRUE(w) << name;
    return w;
}

// Collects the item texts in row order, so a test can compare the whole list as one joined string.
QStringList Entries(QListWidget* list)
{
    QStringList l;
    for (int i = 0; i < list->count(); ++i)
        l << list->item(i)->text();
    return l;
}

// Returns the object names of the pages of the tab widget "PageControl1" in tab order. Tests use
// it to check which platform sheets a settings dialog was built with.
QStringList Sheets(QDialog& d)
{
    QStringList l;
    auto* tabs = Child<QTabWidget>(d, "PageControl1");
    for (int i = 0; i < tabs->count(); ++i)
        l << tabs->widget(i)->objectName();
    return l;
}

// Key path shared by the tests. Per-platform settings live in subkeys made by appending "\\ACAD",
// "\\ICAD", "\\USTN", "\\USTN7" or "\\USTNXM".
const char* const kGeneral = "SOFTWARE\\Norvel\\Velmor";

// Every modal window the code under test opens is routed here instead of waiting for a user.
// Input-query windows are recorded and confirmed by the fixture itself; every other window goes to
// the test's answerWindow.
class CadDialogs : public CadLinkTest {
protected:
    void SetUp() override
    {
        CadLinkTest::SetUp();
        modalAnswer = [this](QDialog& d) {
            // Input-query windows carry the message text in "Label1". It is appended to messages
            // and answered with mrOk, so a confirmation never blocks a flow.
            if (qobject_cast<TNvInputQueryFrm*>(&d)) {
                messages << d.findChild<QLabel*>("Label1")->text();
                return int(mrOk);
            }
            // With no answerWindow set, any other dialog is answered with mrCancel.
            return answerWindow ? answerWindow(d) : int(mrCancel);
        };
    }
    // Set by each test before the call that opens the dialog. Its return value becomes the
    // dialog's modal result, which is why answerers return d.result() after clicking a button.
    std::function<int(QDialog&)> answerWindow;
    // Texts of the input-query windows shown, in order. Tests check that a save produced exactly
    // one message and that a cancel produced none.
    QStringList messages;
};

TEST_F(CadDialogs, ChoiceListAndOkAfterAClick)
{
    answerWindow = [](QDialog& d) {
        auto* list = Child<QListWidget>(d, "ListBox1");
        auto* ok = Child<QPushButton>(d, "BitBtn1");
        EXPECT_EQ(Entries(list).join("|").toStdString(),
                  "MicroStation V8/XM|MicroStation 95/V7/SE/J|IntelliCAD|AutoCAD/BricsCAD|AutoCAD R14|DesignCAD|"
                  "TurboCAD|Corel DRAW");
        // OK starts disabled and only a click on an entry enables it.
        EXPECT_FALSE(ok->isEnabled());
        EXPECT_EQ(Child<QPushButton>(d, "BitBtn2")->text(), "Anuluj");
        // Setting the current row alone is not a click. Emitting itemClicked reproduces what the
        // list sends on a mouse click, and that is what enables OK.
        list->setCurrentRow(2);
        emit list->itemClicked(list->item(2));
        EXPECT_TRUE(ok->isEnabled());
        ok->click();
        return d.result();
    };
    // Row 2 of the list above is "IntelliCAD", so the choice is stored as cpIntelliCad with that
    // display name.
    EXPECT_TRUE(vmChoosePlatform());
    EXPECT_EQ(vmState.Platform, cpIntelliCad);
    EXPECT_EQ(vmState.CadName, "IntelliCAD");
}

TEST_F(CadDialogs, ADoubleClickChoosesAndSurvivesCancel)
{
    // Storing useaxauto "0" beforehand lets the later check on UseOle show that AutoCAD's own
    // stored settings were loaded when the row was chosen.
    RegWriteString(HKEY_CURRENT_USER, std::string(kGeneral) + "\\ACAD", "useaxauto", "0");
    answerWindow = [](QDialog& d) {
        auto* list = Child<QListWidget>(d, "ListBox1");
        list->setCurrentRow(3);
        // Row 3 is "AutoCAD/BricsCAD". The double-click takes the entry, but the dialog's result
        // is not mrOk afterwards.
        emit list->itemDoubleClicked(list->item(3));
        EXPECT_FALSE(d.result() == mrOk);
        Child<QPushButton>(d, "BitBtn2")->click();
        return d.result();
    };
    // Cancel makes the call return false, yet the platform taken by the double-click stays in
    // vmState.
    EXPECT_FALSE(vmChoosePlatform());
    EXPECT_EQ(vmState.Platform, cpAutoCad);
    EXPECT_FALSE(vmState.UseOle);  // the platform's settings were read
}

TEST_F(CadDialogs, SheetsFromTheNotRunningDialogAndFromTheMenu)
{
    QStringList shown;
    QString label;
    answerWindow = [&](QDialog& d) {
        // The not-running window is answered by clicking BitBtn2, which opens the settings dialog.
        // That dialog comes back through this same lambda and is handled by the code below the if.
        if (qobject_cast<TVelmorrunerrFrm*>(&d)) {
            label = Child<QLabel>(d, "Label1")->text();
            // No vmSupportUrl is stored in this test, so the support link stays hidden.
            EXPECT_TRUE(Child<QLabel>(d, "UrllabelSupport")->isHidden());
            Child<QPushButton>(d, "BitBtn2")->click();
            return d.result();
        }
        shown = Sheets(d);
        EXPECT_EQ(Child<QTabWidget>(d, "PageControl1")->currentWidget()->objectName(),
                  vmState.Platform ? "TabSheetUSTNXM" : "TabSheetMain");
        return int(mrCancel);
    };
    // Opened from the not-running dialog, the settings dialog shows only the main sheet and the
    // sheet of the running platform, here MicroStation XM.
    SetPlatform(cpMicroStation8, cvMicroStationXM);
    vmShowNotRunningDialog();
    EXPECT_EQ(shown, (QStringList{"TabSheetMain", "TabSheetUSTNXM"}));
    EXPECT_TRUE(label.contains("Program MicroStation w tej chwili nie jest uruchomiony\n")) << label.toStdString();

    SetPlatform(cpNone);
    // Opened from the menu with no platform, the dialog shows all eight sheets in this order.
    vmShowSettingsDialog(true);
    EXPECT_EQ(shown, (QStringList{"TabSheetMain", "TabSheetUSTN7", "TabSheetUSTN", "TabSheetUSTNXM", "TabSheetACAD",
                                  "TabSheetICAD", "TabSheetDCAD", "TabSheetTCAD"}));
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(CadDialogs, SupportLinkOnlyForAWebAddress)
{
    // Each stored vmSupportUrl value is tried in turn; the not-running dialog is rebuilt on each
    // pass.
    for (const char* url : {"https://support.example/cad", "file:///etc/passwd", "javascript:alert(1)"}) {
        RegWriteString(HKEY_CURRENT_USER, kGeneral, "vmSupportUrl", url);
        bool visible = false;
        answerWindow = [&](QDialog& d) {
            visible = !Child<QLabel>(d, "UrllabelSupport")->isHidden();
            return int(mrCancel);
        };
        vmShowNotRunningDialog();
        // rfind with position 0 is a prefix test: the link is visible exactly when the stored
        // value starts with "https:".
        EXPECT_EQ(visible, std::string(url).rfind("https:", 0) == 0) << url;
    }
}

TEST_F(CadDialogs, MovingAPlatformIsWrittenWithTheMessage)
{
    answerWindow = [](QDialog& d) {
        auto* ok = Child<QPushButton>(d, "BitBtn1");
        auto* list = Child<QListWidget>(d, "ListBoxCads");
        EXPECT_FALSE(ok->isEnabled());
        list->setCurrentRow(0);
        EXPECT_FALSE(Child<QPushButton>(d, "ButtonPrefCADup")->isEnabled());
        // Row 7 is the last of the eight platforms, so Down is disabled there, just as Up is on
        // row 0.
        list->setCurrentRow(7);
        EXPECT_FALSE(Child<QPushButton>(d, "ButtonPrefCADdown")->isEnabled());
        list->setCurrentRow(1);
        // Moving row 1 up makes it row 0 and counts as a change, which enables OK.
        Child<QPushButton>(d, "ButtonPrefCADup")->click();
        EXPECT_EQ(list->currentRow(), 0);
        EXPECT_TRUE(ok->isEnabled());
        ok->click();
        return d.result();
    };
    vmShowSettingsDialog(true);
    // After OK the new order is written as vmPlatform1, vmPlatform2, ... values under the user's
    // key.
    EXPECT_EQ(UserValue(kGeneral, "vmPlatform1"), "1");
    EXPECT_EQ(UserValue(kGeneral, "vmPlatform2"), "2");
    EXPECT_EQ(UserValue(kGeneral, "vmPlatform3"), "21");
    // The user's store only: the next user keeps the machine's order.
    EXPECT_FALSE(std::filesystem::exists(RegistryStorePath(HKEY_LOCAL_MACHINE)));
    // ASSERT stops the test before messages[0] is read when the count differs.
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith("Zmiany w konfiguracji")) << messages[0].toStdString();
}

TEST_F(CadDialogs, CancelWritesNothing)
{
    answerWindow = [](QDialog& d) {
        // Nothing is written while the dialog is open either.
        EXPECT_FALSE(std::filesystem::exists(RegistryStorePath(HKEY_CURRENT_USER)));
        EXPECT_FALSE(std::filesystem::exists(RegistryStorePath(HKEY_LOCAL_MACHINE)));
        // Clicking the lock box is a real edit: OK becomes enabled, so the following Cancel
        // discards a pending change rather than an empty one.
        Child<QCheckBox>(d, "CheckBoxACADvmLock")->click();
        EXPECT_TRUE(Child<QPushButton>(d, "BitBtn1")->isEnabled());
        Child<QPushButton>(d, "BitBtn2")->click();
        return d.result();
    };
    vmShowSettingsDialog(true);
    EXPECT_FALSE(std::filesystem::exists(RegistryStorePath(HKEY_CURRENT_USER)));
    EXPECT_FALSE(std::filesystem::exists(RegistryStorePath(HKEY_LOCAL_MACHINE)));
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(CadDialogs, SwitchesInUseUnchangedAfterwards)
{
    // An IntelliCAD link whose first connection switched VBA off.
    SetPlatform(cpIntelliCad);
    // Loads the stored IntelliCAD settings, then switches VBA and DXF off in vmState only, as a
    // first connection would, so stored and in-use values differ.
    vmReadSettings("");
    vmState.UseVba = false;
    vmState.PreferVba = false;
    vmState.IcadUseDxf = false;
    // Snapshot of the in-use switches, compared after the dialog closes to show that saving did
    // not overwrite them.
    const TCadLinkState before = [] {
        TCadLinkState s;
        s.UseOle = vmState.UseOle, s.UseVba = vmState.UseVba, s.PreferVba = vmState.PreferVba;
        s.IcadUseDxf = vmState.IcadUseDxf, s.Lock = vmState.Lock;
        return s;
    }();
    QString modeInfo;
    answerWindow = [&](QDialog& d) {
        modeInfo = Child<QLabel>(d, "LabelModeInfo")->text();
        // The stored switches are shown, not the ones in use.
        EXPECT_TRUE(Child<QCheckBox>(d, "CheckBoxIcadUseDXF")->isChecked());
        // Changes one control on the IntelliCAD sheet and one on the AutoCAD sheet. Only the first
        // is expected to be written, because vmShowSettingsDialog(false) does not show the AutoCAD
        // sheet.
        Child<QCheckBox>(d, "CheckBoxICADvmLock")->click();
        Child<QRadioButton>(d, "RadioButtonACADusedde")->click();
        Child<QPushButton>(d, "BitBtn1")->click();
        return d.result();
    };
    vmShowSettingsDialog(false);
    EXPECT_EQ(modeInfo, "IntelliCAD: OLE Automation");  // the roads in use, not the stored ones
    EXPECT_EQ(UserValue(std::string(kGeneral) + "\\ICAD", "vmlock"), "1");
    EXPECT_EQ(UserValue(std::string(kGeneral) + "\\ACAD", "useaxauto"), "");  // not a sheet shown
    EXPECT_EQ(vmState.Platform, cpIntelliCad);
    EXPECT_EQ(vmState.UseVba, before.UseVba);
    EXPECT_EQ(vmState.PreferVba, before.PreferVba);
    EXPECT_EQ(vmState.IcadUseDxf, before.IcadUseDxf);
    EXPECT_EQ(vmState.Lock, before.Lock);
    // Exactly one message follows the save of the changed IntelliCAD lock.
    EXPECT_EQ(messages.size(), 1);
}

TEST_F(CadDialogs, EverySheetWritesItsOwnKey)
{
    answerWindow = [](QDialog& d) {
        // Changes on four different sheets, so each write lands under its own sheet's subkey. The
        // untouched USTN values stay "1" beside the changed USTNXM and USTN7 ones.
        Child<QCheckBox>(d, "CheckBoxUSTNXMUseCreateOleObject")->setChecked(false);
        Child<QRadioButton>(d, "RadioButtonUSTN7usedde")->click();
        Child<QCheckBox>(d, "CheckBoxDCADEx17DisableMacros")->setChecked(false);
        Child<QRadioButton>(d, "RadioButtonShowSelectPlatformDialog")->click();
        Child<QPushButton>(d, "BitBtn1")->click();
        return d.result();
    };
    vmShowSettingsDialog(true);
    EXPECT_EQ(UserValue(std::string(kGeneral) + "\\USTNXM", "vmGetComObjMode"), "0");
    EXPECT_EQ(UserValue(std::string(kGeneral) + "\\USTN", "vmGetComObjMode"), "1");
    EXPECT_EQ(UserValue(std::string(kGeneral) + "\\USTN7", "useaxauto"), "0");
    EXPECT_EQ(UserValue(std::string(kGeneral) + "\\USTN", "useaxauto"), "1");
    EXPECT_EQ(UserValue(kGeneral, "vmAutoDetectPlatform"), "0");
}

} // namespace
