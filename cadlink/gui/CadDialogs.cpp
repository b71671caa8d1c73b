// The platform choice, the not-running dialog and the CAD settings dialog.
#include "cadlink/gui/CadDetect.h"
#include "cadlink/gui/CadForms.h"
#include "cadlink/link/CadConnect.h"
#include "cadlink/link/CadLinkState.h"
#include "cadlink/link/CadSettings.h"
#include "foundation/Funkcje.h"
#include "foundation/NvLang.h"
#include "foundation/gui/DialogSeam.h"
#include "foundation/gui/NvDialogs.h"
#include "foundation/gui/QtText.h"
#include "ui_TVelmorcplFrm.h"
#include "ui_TVelmorrunerrFrm.h"
#include "ui_TVelmorselectFrm.h"

#include <QGuiApplication>
#include <QShowEvent>
#include <QThread>
#include <QTimer>

#include <vector>

namespace {

// GlobalLanguage may be null, in which case the texts stay untranslated.
void Translate()
{
    if (GlobalLanguage)
        GlobalLanguage->Translate();
}

QString AppTitle()
{
    return QGuiApplication::applicationDisplayName();
}

// Shared by the three dialogs: fixed size, title, close button and stay on top.
Qt::WindowFlags DialogFlags()
{
    return Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
           Qt::WindowStaysOnTopHint;
}

// The first code of the preferred order whose long name is Name; 0 when none.
int PlatformOfLongName(const QString& Name)
{
    // Only codes in the preferred order are matched, so a name not found there gives cpNone.
    for (int code : vmState.PlatformOrder)
        if (Q(vmPlatformLongName(code)) == Name)
            return code;
    return cpNone;
}

// Text with "\r" line breaks as a label shows it.
QString LabelText(std::string text)
{
    // ReplaceAll changes the local copy, which is why the text is taken by value.
    ReplaceAll(text, "\r", "\n");
    return Q(text);
}

// The controls of one platform sheet; the ones it lacks are null.
struct TSheet {
    // lock is set on every sheet. When ole is set, dde is set too, because LoadSheet writes to
    // both. When icadDxf is set, so are icadTfw and icadClass.
    QWidget* sheet;
    int platform, versionCode;
    QRadioButton* ole = nullptr;
    QCheckBox* lock = nullptr;
    QCheckBox* useVba = nullptr;
    QCheckBox* preferVba = nullptr;
    QCheckBox* comObj = nullptr;
    QCheckBox* icadDxf = nullptr;
    QCheckBox* icadTfw = nullptr;
    QLineEdit* icadClass = nullptr;
    QCheckBox* ex17 = nullptr;
    QRadioButton* dde = nullptr;
};

// Positional initializers fill sheet, platform, versionCode, ole, lock, useVba, preferVba and
// comObj in that order. dde and the IntelliCAD and DesignCAD fields follow unset ones, so they are
// assigned after the push. The XM sheet shares cpMicroStation8 and differs only by
// cvMicroStationXM.
std::vector<TSheet> Sheets(Ui::TVelmorcplFrm& u)
{
    std::vector<TSheet> v;
    v.push_back({u.TabSheetUSTN7, cpMicroStation7, cvNone, u.RadioButtonUSTN7useaxauto, u.CheckBoxUSTN7vmLock,
                 nullptr, nullptr, u.CheckBoxUSTN7UseCreateOleObject});
    v.back().dde = u.RadioButtonUSTN7usedde;
    v.push_back({u.TabSheetUSTN, cpMicroStation8, cvNone, u.RadioButtonUSTNuseaxauto, u.CheckBoxUSTNvmLock,
                 u.CheckBoxUSTNvmUseVbaMacro, u.CheckBoxUSTNvmPreferVbaMacro, u.CheckBoxUSTNUseCreateOleObject});
    v.back().dde = u.RadioButtonUSTNusedde;
    v.push_back({u.TabSheetUSTNXM, cpMicroStation8, cvMicroStationXM, nullptr, u.CheckBoxUSTNXMvmLock,
                 u.CheckBoxUSTNXMvmUseVbaMacro, u.CheckBoxUSTNXMvmPreferVbaMacro, u.CheckBoxUSTNXMUseCreateOleObject});
    v.push_back({u.TabSheetACAD, cpAutoCad, cvNone, u.RadioButtonACADuseaxauto, u.CheckBoxACADvmLock,
                 u.CheckBoxACADvmUseVbaMacro, u.CheckBoxACADvmPreferVbaMacro});
    v.back().dde = u.RadioButtonACADusedde;
    v.push_back({u.TabSheetICAD, cpIntelliCad, cvNone, nullptr, u.CheckBoxICADvmLock});
    v.back().icadDxf = u.CheckBoxIcadUseDXF;
    v.back().icadTfw = u.CheckBoxIcadOnlyTFW;
    v.back().icadClass = u.EditvmIcadClassString;
    v.push_back({u.TabSheetDCAD, cpDesignCad, cvNone, nullptr, u.CheckBoxDCADvmLock});
    v.back().ex17 = u.CheckBoxDCADEx17DisableMacros;
    v.push_back({u.TabSheetTCAD, cpTurboCad, cvNone, nullptr, u.CheckBoxTCADvmLock});
    return v;
}

// Reads vmState as it stands, so the caller must first read the sheet's platform settings into it.
void LoadSheet(const TSheet& t)
{
    const TCadLinkState& s = vmState;
    if (t.ole) {
        t.ole->setChecked(s.UseOle);
        t.dde->setChecked(!s.UseOle);
    }
    t.lock->setChecked(s.Lock);
    if (t.useVba)
        t.useVba->setChecked(s.UseVba);
    if (t.preferVba)
        t.preferVba->setChecked(s.PreferVba);
    if (t.comObj)
        t.comObj->setChecked(s.ComObjMode > 0);
    if (t.icadDxf) {
        t.icadDxf->setChecked(s.IcadUseDxf);
        t.icadTfw->setChecked(s.IcadOnlyTfw);
        t.icadClass->setText(Q(s.IcadClassString));
    }
    if (t.ex17)
        t.ex17->setChecked(s.DesignCadEx17DisableMacros);
}

// Writes into vmState only; the caller saves through vmWriteSettings. Fields the sheet lacks keep
// their values.
void StoreSheet(const TSheet& t)
{
    TCadLinkState& s = vmState;
    if (t.ole)
        s.UseOle = t.ole->isChecked();
    s.Lock = t.lock->isChecked();
    if (t.useVba)
        s.UseVba = t.useVba->isChecked();
    if (t.preferVba)
        s.PreferVba = t.preferVba->isChecked();
    if (t.comObj)
        s.ComObjMode = t.comObj->isChecked() ? 1 : 0;
    if (t.icadDxf) {
        s.IcadUseDxf = t.icadDxf->isChecked();
        s.IcadOnlyTfw = t.icadTfw->isChecked();
        s.IcadClassString = t.icadClass->text().toStdString();
    }
    if (t.ex17)
        s.DesignCadEx17DisableMacros = t.ex17->isChecked();
}

// Platform and variant as they were, with their switches read again.
class TPlatformKeeper {
public:
    // FormShow and BitBtn1Click overwrite Platform and VersionCode once per sheet. Restore puts
    // them back and reads that platform's switches again; with cpNone nothing is read, so the last
    // sheet's switches stay in vmState.
    TPlatformKeeper() : platform_(vmState.Platform), versionCode_(vmState.VersionCode) {}
    void Restore() const
    {
        vmState.Platform = platform_;
        vmState.VersionCode = versionCode_;
        if (platform_ != cpNone)
            vmReadSettings("");
    }

private:
    int platform_, versionCode_;
};

} // namespace

// ---- Platform choice ----

TVelmorselectFrm::TVelmorselectFrm(QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::TVelmorselectFrm>())
{
    ui->setupUi(this);
    setWindowFlags(DialogFlags());
    // Both a click and a row change update the OK button; a row change also fires when clear()
    // leaves no row, which disables it.
    connect(ui->ListBox1, &QListWidget::itemClicked, this, &TVelmorselectFrm::ListBox1Click);
    connect(ui->ListBox1, &QListWidget::currentRowChanged, this, &TVelmorselectFrm::ListBox1Click);
    // A double click runs Choose.
    connect(ui->ListBox1, &QListWidget::itemDoubleClicked, this, &TVelmorselectFrm::Choose);
    connect(ui->BitBtn1, &QPushButton::clicked, this, &TVelmorselectFrm::BitBtn1Click);
    connect(ui->BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
}

TVelmorselectFrm::~TVelmorselectFrm() = default;

// Lists only enabled platforms, in the preferred order.
void TVelmorselectFrm::FormShow()
{
    Translate();
    ui->BitBtn2->setText(Q(GetTranslatedMessage("Cancel", "Anuluj")));
    // Cleared first, so running FormShow twice does not duplicate items; vmChoosePlatform calls it
    // before exec and showEvent calls it again.
    ui->ListBox1->clear();
    for (int code : vmState.PlatformOrder)
        if (vmIsPlatformEnabled(code))
            ui->ListBox1->addItem(Q(vmPlatformLongName(code)));
    ui->BitBtn1->setEnabled(false);
}

void TVelmorselectFrm::showEvent(QShowEvent* event)
{
    // Only a show caused by the program, such as exec, reloads the form; a spontaneous one from
    // the window system does not.
    if (!event->spontaneous())
        FormShow();
    QDialog::showEvent(event);
}

void TVelmorselectFrm::ListBox1Click()
{
    ui->BitBtn1->setEnabled(ui->ListBox1->currentRow() >= 0);
}

void TVelmorselectFrm::Choose()
{
    const QListWidgetItem* item = ui->ListBox1->currentItem();
    if (!item)
        return;
    TCadLinkState& s = vmState;
    // The platform is looked up by its displayed long name; that platform's name and settings are
    // then loaded into vmState.
    s.Platform = PlatformOfLongName(item->text());
    s.CadName = vmPlatformName(s.Platform);
    vmReadSettings("");
}

void TVelmorselectFrm::BitBtn1Click()
{
    Choose();
    done(mrOk);
}

bool vmChoosePlatform()
{
    TVelmorselectFrm frm;
    frm.FormShow();
    // True only through BitBtn1, the one path that calls done(mrOk); Cancel and closing reject.
    return ExecModal(frm) == mrOk;
}

// ---- Not-running dialog ----

TVelmorrunerrFrm::TVelmorrunerrFrm(QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::TVelmorrunerrFrm>())
{
    ui->setupUi(this);
    setWindowFlags(DialogFlags());
    // BitBtn1 is "Zakończ": it rejects and leaves rslt false.
    connect(ui->BitBtn1, &QPushButton::clicked, this, &QDialog::reject);
    // rslt tells vmShowNotRunningDialog to open the settings dialog.
    connect(ui->BitBtn2, &QPushButton::clicked, this, [this] {
        rslt = true;
        done(mrOk);
    });
}

TVelmorrunerrFrm::~TVelmorrunerrFrm() = default;

void TVelmorrunerrFrm::FormShow()
{
    Translate();
    const std::string title = AppTitle().toStdString();
    setWindowTitle(AppTitle());
    const std::string& cad = vmState.CadName;
    // The placeholders are filled with the CAD name twice and then the application title.
    ui->Label1->setText(LabelText(FormatMessageText(
        GetTranslatedMessage("VelmordetectFrmMsg3",
                             "Program %s w tej chwili nie jest uruchomiony#13lub nie jest otwarty żaden plik "
                             "rysunkowy (projekt).#13Uruchom %s, otwórz plik rysunkowy#13i ponownie uruchom "
                             "program %s.#13#13Problem może być również spowodowany zbyt niskimi "
                             "uprawnieniami. Spróbuj uruchomić programy jako administrator."),
        {cad, cad, title})));
    ui->BitBtn1->setText(Q(GetTranslatedMessage("Quit", "Zakończ")));
    ui->BitBtn2->setText(Q(GetTranslatedMessage("Velmorcadsetup", "Ustawienia CAD...")));
    const std::string url = vmGeneralSetting(vmSupportUrlValue);
    ui->UrllabelSupport->SetURL(Q(url));
    // The support link is shown only for a URL that vmIsSupportUrl accepts.
    ui->UrllabelSupport->setVisible(vmIsSupportUrl(url));
    // Reset on each show, so only a BitBtn2 click during this showing asks for the settings.
    rslt = false;
}

void TVelmorrunerrFrm::showEvent(QShowEvent* event)
{
    if (!event->spontaneous())
        FormShow();
    QDialog::showEvent(event);
}

namespace {

// Raised by each vmEndCallByUser; a pending check whose generation is older stops, so only the
// latest end of a call clears the flag.
int callEndGeneration = 0;

// The call ends when the event loop turns again at the level the call runs
// at (a wait inside it turns a deeper one).
void ClearCallEndWhenOver(int Generation, int Level, int DelayMs)
{
    // The first check runs at the next turn of the event loop. While a deeper loop is running,
    // e.g. a modal dialog opened inside the call, it checks again every 20 ms.
    QTimer::singleShot(DelayMs, QCoreApplication::instance(), [Generation, Level] {
        if (Generation != callEndGeneration)
            return;
        if (QThread::currentThread()->loopLevel() > Level)
            ClearCallEndWhenOver(Generation, Level, 20);
        else
            vmState.CallEndedByUser = false;
    });
}

} // namespace

void vmEndCallByUser()
{
    vmState.CallEndedByUser = true;
    // Without an application object no check is scheduled and the flag stays set.
    if (QCoreApplication::instance())
        ClearCallEndWhenOver(++callEndGeneration, QThread::currentThread()->loopLevel(), 0);
}

void vmShowNotRunningDialog()
{
    // After the user has ended the call, the dialog is not shown again.
    if (vmState.CallEndedByUser)
        return;
    bool settings = false;
    {
        // Scoped so that the dialog is closed before the settings dialog opens.
        TVelmorrunerrFrm frm;
        frm.FormShow();
        ExecModal(frm);
        settings = frm.rslt;
    }
    // Only the current platform's sheet is offered. Quit or closing the dialog ends the call.
    if (settings)
        vmShowSettingsDialog(false);
    else
        vmEndCallByUser();
}

// ---- Settings dialog ----

TVelmorcplFrm::TVelmorcplFrm(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::TVelmorcplFrm>())
{
    ui->setupUi(this);
    setWindowFlags(DialogFlags());
    // Every check box and radio button, and edits of the class string, count as a change, except
    // while FormShow loads them.
    for (QCheckBox* c : findChildren<QCheckBox*>())
        connect(c, &QCheckBox::toggled, this, &TVelmorcplFrm::OptionClick);
    for (QRadioButton* r : findChildren<QRadioButton*>())
        connect(r, &QRadioButton::toggled, this, &TVelmorcplFrm::OptionClick);
    connect(ui->EditvmIcadClassString, &QLineEdit::textEdited, this, &TVelmorcplFrm::OptionClick);
    connect(ui->ListBoxCads, &QListWidget::currentRowChanged, this, &TVelmorcplFrm::ListBoxCadsClick);
    connect(ui->ButtonPrefCADup, &QPushButton::clicked, this, [this] { MoveCad(-1); });
    connect(ui->ButtonPrefCADdown, &QPushButton::clicked, this, [this] { MoveCad(1); });
    connect(ui->BitBtn1, &QPushButton::clicked, this, &TVelmorcplFrm::BitBtn1Click);
    connect(ui->BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
}

TVelmorcplFrm::~TVelmorcplFrm() = default;

bool TVelmorcplFrm::HasSheet(const QWidget* sheet) const
{
    // indexOf gives -1 for a sheet that ShowSheetByCAD removed.
    return ui->PageControl1->indexOf(const_cast<QWidget*>(sheet)) >= 0;
}

// Must run before FormShow, since FormShow and BitBtn1Click handle only the sheets that remain.
void TVelmorcplFrm::ShowSheetByCAD(int Platform, int VersionCode, bool ShowOtherSheets)
{
    Ui::TVelmorcplFrm& u = *ui;
    auto sheetOf = [&u](int platform, int versionCode) -> QWidget* {
        switch (platform) {
        case cpMicroStation7: return u.TabSheetUSTN7;
        case cpMicroStation8: return versionCode == cvMicroStationXM ? u.TabSheetUSTNXM : u.TabSheetUSTN;
        case cpAutoCadR14:
        case cpAutoCad: return u.TabSheetACAD;
        case cpIntelliCad: return u.TabSheetICAD;
        case cpDesignCad: return u.TabSheetDCAD;
        case cpTurboCad:
        case cpCorel: return u.TabSheetTCAD;
        default: return nullptr;
        }
    };
    QWidget* current = sheetOf(Platform, VersionCode);
    // With ShowOtherSheets a sheet stays when any of its platforms is enabled; otherwise only the
    // current platform's sheet stays, e.g. cpCorel keeps only the TurboCAD sheet. The main sheet
    // is never removed.
    auto keep = [&](QWidget* sheet, std::initializer_list<int> platforms) {
        if (ShowOtherSheets) {
            for (int p : platforms)
                if (vmIsPlatformEnabled(p))
                    return true;
            return false;
        }
        return sheet == current;
    };
    const struct {
        QWidget* sheet;
        std::initializer_list<int> platforms;
    } rules[] = {
        {u.TabSheetUSTN7, {cpMicroStation7}},     {u.TabSheetUSTN, {cpMicroStation8}},
        {u.TabSheetUSTNXM, {cpMicroStation8}},    {u.TabSheetACAD, {cpAutoCadR14, cpAutoCad}},
        {u.TabSheetICAD, {cpIntelliCad}},         {u.TabSheetDCAD, {cpDesignCad}},
        {u.TabSheetTCAD, {cpTurboCad, cpCorel}},
    };
    for (const auto& r : rules)
        if (!keep(r.sheet, r.platforms))
            u.PageControl1->removeTab(u.PageControl1->indexOf(r.sheet));
    // Falls back to the main sheet when the platform has no sheet or its sheet was removed.
    u.PageControl1->setCurrentWidget(current && HasSheet(current) ? current : u.TabSheetMain);
}

namespace {

// The platform in use and the roads the link takes to it, for the user.
std::string ModeInfoText()
{
    const TCadLinkState& s = vmState;
    if (s.Platform == cpNone)
        return GetTranslatedMessage("msgCadModeNone", "Nie wybrano jeszcze platformy CAD");
    // The server road takes precedence over OLE. E.g. OLE with VBA preferred gives "<long name>:
    // OLE Automation, makra VBA (preferowane)".
    std::string roads = s.AppSupplied ? GetTranslatedMessage("msgCadModeSupplied", "przez serwer CAD")
                        : s.UseOle    ? std::string("OLE Automation")
                                      : std::string("DDE");
    if (s.UseVba)
        roads += ", " + (s.PreferVba ? GetTranslatedMessage("msgCadModeVbaPreferred", "makra VBA (preferowane)")
                                     : GetTranslatedMessage("msgCadModeVba", "makra VBA"));
    return vmPlatformLongName(s.Platform) + ": " + roads;
}

} // namespace

void TVelmorcplFrm::FormShow()
{
    Translate();
    TCadLinkState& s = vmState;
    // setChecked fires toggled, so loading_ keeps these loads from counting as changes.
    loading_ = true;
    ui->LabelModeInfo->setText(Q(ModeInfoText()));
    const TPlatformKeeper keeper;
    for (const TSheet& t : Sheets(*ui)) {
        if (!HasSheet(t.sheet))
            continue;
        // Each remaining sheet is loaded with the settings of its own platform and variant.
        s.Platform = t.platform;
        s.VersionCode = t.versionCode;
        vmReadSettings("");
        LoadSheet(t);
    }
    // The general values come from the settings read last.
    ui->RadioButtonAutoDetectPlatform->setChecked(s.AutoDetectPlatform);
    ui->RadioButtonShowSelectPlatformDialog->setChecked(!s.AutoDetectPlatform);
    ui->CheckBoxUseAutoSettings->setChecked(s.UseAutoSettings);
    ui->ListBoxCads->clear();
    // Unlike the platform choice, this list holds every platform of the order, enabled or not.
    for (int code : s.PlatformOrder)
        ui->ListBoxCads->addItem(Q(vmPlatformLongName(code)));
    ui->ButtonPrefCADup->setEnabled(false);
    ui->ButtonPrefCADdown->setEnabled(false);
    keeper.Restore();
    loading_ = false;
    // Reset here so that only the user's own edits enable OK.
    ConfigIsChanged = false;
    ui->BitBtn1->setEnabled(false);
}

void TVelmorcplFrm::showEvent(QShowEvent* event)
{
    if (!event->spontaneous())
        FormShow();
    QDialog::showEvent(event);
}

void TVelmorcplFrm::OptionClick()
{
    if (loading_)
        return;
    ConfigIsChanged = true;
    ui->BitBtn1->setEnabled(true);
}

void TVelmorcplFrm::ListBoxCadsClick()
{
    const int row = ui->ListBoxCads->currentRow();
    ui->ButtonPrefCADup->setEnabled(row > 0);
    // Up needs a row above, down a row below, e.g. the last of 8 rows (row 7) disables down.
    ui->ButtonPrefCADdown->setEnabled(row >= 0 && row < ui->ListBoxCads->count() - 1);
}

void TVelmorcplFrm::MoveCad(int Step)
{
    QListWidget* list = ui->ListBoxCads;
    const int row = list->currentRow();
    const int to = row + Step;
    // A move past either end, or with no row selected, is ignored.
    if (row < 0 || to < 0 || to >= list->count())
        return;
    QListWidgetItem* item = list->takeItem(row);
    list->insertItem(to, item);
    list->setCurrentRow(to);
    // Reordering counts as a change.
    OptionClick();
}

void TVelmorcplFrm::BitBtn1Click()
{
    TCadLinkState& s = vmState;
    ui->ListBoxCads->hide();
    std::array<int, 8> order = s.PlatformOrder;
    // At most 8 entries are taken; slots beyond the list's count keep their old codes.
    for (int i = 0; i < ui->ListBoxCads->count() && i < static_cast<int>(order.size()); ++i)
        order[static_cast<size_t>(i)] = PlatformOfLongName(ui->ListBoxCads->item(i)->text());
    const bool autoDetect = ui->RadioButtonAutoDetectPlatform->isChecked();
    const bool autoSettings = ui->CheckBoxUseAutoSettings->isChecked();
    auto storeGeneral = [&] {
        s.AutoDetectPlatform = autoDetect;
        s.UseAutoSettings = autoSettings;
        s.PlatformOrder = order;
    };
    const TPlatformKeeper keeper;
    bool written = false;
    for (const TSheet& t : Sheets(*ui)) {
        if (!HasSheet(t.sheet))
            continue;
        s.Platform = t.platform;
        s.VersionCode = t.versionCode;
        // The values the sheet does not show keep their stored ones.
        vmReadSettings("");
        // The general values are stored and written with every sheet's platform.
        storeGeneral();
        StoreSheet(t);
        vmWriteSettings("");
        written = true;
    }
    if (!written) {
        // Only the general sheet: its values are written all the same.
        s.Platform = cpNone;
        s.VersionCode = cvNone;
        vmReadSettings("");
        storeGeneral();
        vmWriteSettings("");
    }
    // The keeper must restore after the writes, or vmState would keep the last sheet's platform.
    keeper.Restore();
    done(mrOk);
}

void vmShowSettingsDialog(bool ShowOtherSheets)
{
    TCadLinkState& s = vmState;
    // The switches in use are saved before the dialog and restored after it, so the running link
    // keeps them; the message says the changes apply at the next start.
    const TCadSwitchesInUse inUse;
    bool changed = false;
    {
        TVelmorcplFrm frm;
        frm.ShowSheetByCAD(s.Platform, s.VersionCode, ShowOtherSheets);
        frm.FormShow();
        // The message appears only after OK with an actual change.
        changed = ExecModal(frm) == mrOk && frm.ConfigIsChanged;
    }
    if (changed)
        ShowMessageDialog(GetTranslatedMessage("Information", "Informacja"),
                          FormatMessageText(GetTranslatedMessage("Velmormsg1",
                                                                 "Zmiany w konfiguracji będą uwzględnione podczas "
                                                                 "ponownego uruchomienia programu %s"),
                                            {AppTitle().toStdString()}));
    inUse.Restore();
}

void vmWarnSecureLoad()
{
    MessageDlg(Q(FormatMessageText(GetTranslatedMessage("VelmorSecureLoad",
                                                        "Uruchom %s jako administrator i wpisz polecenie: SECURELOAD 0"),
                                   {vmState.CadName})),
               mtWarning, mbOK);
}

bool vmConfirmRetryCreation(const std::string& Text)
{
    // Only Yes gives true; No or closing the box gives false.
    return MessageDlg(Q(Text), mtError, mbYes | mbNo) == mrYes;
}
