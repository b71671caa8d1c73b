/*
 * Checks a configured address for a newer version of the program and offers it to the user. A
 * TUpdatesChecker reads the Updates section of the settings. BeginCheck builds the list of
 * addresses and stores the next due stamp. FetchUpdateInfo downloads the addresses one after
 * another until one yields a file with a version, and ShowUpdateInfo or ShowConnectionError then
 * reports. With an application object, StartRun wraps the checker in a TUpdateRun whose thread
 * does the fetch and posts FinishRun back to the event loop, where the answer is shown; gRun holds
 * that single run and gNext a check queued behind a given-up one. Without an application object
 * the same steps run in the caller.
 */
#include "app/Updates.h"

#include "app/AppIdentity.h"
#include "app/AppLanguage.h"
#include "foundation/AppIniFile.h"
#include "foundation/Download.h"
#include "foundation/Encoding.h"
#include "foundation/FormatSettings.h"
#include "foundation/Funkcje.h"
#include "foundation/MyUtls.h"
#include "foundation/NvDebug.h"
#include "foundation/NvLang.h"
#include "foundation/SafeFile.h"
#include "foundation/gui/DialogSeam.h"
#include "foundation/gui/QtText.h"
#include "platform/Internet.h"
#include "platform/Shell.h"

#include <QApplication>
#include <QEventLoop>
#include <QPointer>
#include <QProgressDialog>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <ctime>
#include <exception>
#include <random>
#include <system_error>
#include <functional>
#include <memory>
#include <thread>
#include <unistd.h>
#include <utility>

namespace {

// Settings section read and written by ReadSetting and WriteSetting.
const char kSection[] = "Updates";

// Download time-outs (connect, whole check) in milliseconds: the update
// file is a few lines, and the quiet check keeps the ended program alive.
// The second of each pair bounds all the downloads of one check; each
// address gets an even share of the time left.
constexpr long kConnectMsOnDemand = 10000;
// Example of the split in FetchUpdateInfo: on demand with three addresses, the first gets 20000 /
// 3 = 6666 ms in all and min(10000, 6666) = 6666 ms to connect.
constexpr long kTotalMsOnDemand = 20000;
constexpr long kConnectMsQuiet = 3000;
constexpr long kTotalMsQuiet = 5000;

// Empty until SetUpdatesAddressOpener sets it; while set, it replaces the desktop open.
TAddressOpener addressOpener;

void OpenAddress(const std::string& address)
{
    // A ShellOpen result of 32 or less is only logged; the user is not told.
    if (addressOpener)
        addressOpener(address);
    else if (ShellOpen(address) <= 32)
        DebugLog("Update address could not be opened: " + address);
}

// Local date-time as days since 1899-12-30, as the settings file keeps it.
double NowDateTime()
{
    using namespace std::chrono;
    // Milliseconds since the Unix epoch are shifted by the local UTC offset in force at that
    // moment (tm_gmtoff), turned into days, and offset by the 25569 days from 1899-12-30 to
    // 1970-01-01; at the epoch in a UTC zone the result is 25569.0.
    const long long ms =
        duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    const std::time_t seconds = std::time_t(ms / 1000);
    std::tm local{};
    localtime_r(&seconds, &local);
    const double localSeconds = double(ms) / 1000.0 + double(local.tm_gmtoff);
    return 25569.0 + localSeconds / 86400.0;
}

// Adds 0, 1 or 2 days to RecentCheckAge, so with the "> 7.0" test in QuietCheckDue the next quiet
// check comes after more than 7, 8 or 9 days.
int RandomDays()
{
    // Seeded once per process from the random device.
    static std::mt19937 generator{std::random_device{}()};
    return std::uniform_int_distribution<int>(0, 2)(generator);
}

// Shortest text that reads back as the same double, with the process's
// decimal separator.
std::string FloatSettingText(double value)
{
    char buffer[64];
    // Without a format, to_chars writes the shortest text that reads back as the same double; 64
    // bytes holds any double. Example: 45000.5 becomes "45000,5" when the separator is a comma.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, result.ptr);
    for (char& c : text)
        if (c == '.')
            c = DecimalSeparator();
    return text;
}

// Brackets several settings operations with one open settings object.
class TSettingsScope {
public:
    // opened_ records whether this scope's own open succeeded, so CloseSettingsIni is paired only
    // with a successful OpenSettingsIni.
    TSettingsScope() : opened_(OpenSettingsIni()) {}
    ~TSettingsScope()
    {
        if (opened_)
            CloseSettingsIni();
    }
    TSettingsScope(const TSettingsScope&) = delete;
    TSettingsScope& operator=(const TSettingsScope&) = delete;

private:
    bool opened_;
};

// Without a settings object the default is returned.
std::string ReadSetting(const std::string& key, const std::string& defaultValue)
{
    TSettingsScope scope;
    return SettingsIni ? SettingsIni->ReadString(kSection, key, defaultValue) : defaultValue;
}

// Without a settings object the write is dropped silently.
void WriteSetting(const std::string& key, const std::string& value)
{
    TSettingsScope scope;
    if (SettingsIni)
        SettingsIni->WriteString(kSection, key, value);
}

// Strips space, tab, CR and LF at both ends; empty or all-blank text gives "". Example: "  a b\n"
// gives "a b".
std::string Trimmed(const std::string& s)
{
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    const auto last = s.find_last_not_of(" \t\r\n");
    return s.substr(first, last - first + 1);
}


// Any ASCII digit anywhere passes, so "v2" counts; ReadUpdateInfo uses it to tell an update file
// from other content.
bool HasDigit(const std::string& s)
{
    for (char c : s)
        if (c >= '0' && c <= '9')
            return true;
    return false;
}

// An empty path is skipped; the unlink result is ignored, so a missing file is no error.
void RemoveFile(const std::string& path)
{
    if (!path.empty())
        ::unlink(path.c_str());
}

class TUpdateRun;
void FinishRun(TUpdateRun* run);

// One check started with an application object: its checker, the thread
// that downloads, and the progress window of a check on demand.
class TUpdateRun : public QObject {
public:
    // The run owns the checker for the whole check, including the thread's use of it.
    explicit TUpdateRun(std::unique_ptr<TUpdatesChecker> checker) : Checker(std::move(checker)) {}
    // FinishRun normally joins first; this join covers a run destroyed any other way.
    ~TUpdateRun() override
    {
        if (Worker.joinable())
            Worker.join();
    }

    void Start()
    {
        // The timer has this run as context, so it does not fire once the run is deleted; it sets
        // the global cancel flag that FetchUpdateInfo and the downloads observe.
        const long boundMs = Checker->InBackgroundMode ? kTotalMsQuiet : kTotalMsOnDemand;
        // A way that ignores its time-outs is stopped at the bound.
        QTimer::singleShot(std::chrono::milliseconds(boundMs), this, [] { SetDownloadsCancelled(true); });
        // The thread writes Found and Info; the main thread reads them only after the join in
        // FinishRun.
        Worker = std::thread([this] {
            Found = Checker->FetchUpdateInfo(Info);
            // Posted to the application, so the run may be deleted in it.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [this] { FinishRun(this); }, Qt::QueuedConnection);
        });
    }

    void ShowProgress()
    {
        auto* dialog = new QProgressDialog(QApplication::activeWindow());
        dialog->setObjectName(QStringLiteral("UpdateCheckProgress"));
        // The dialog deletes itself on close, and the QPointer Progress then reads null.
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setWindowModality(Qt::NonModal);
        const QString text =
            Q(GetTranslatedMessage("updmsg8", "Sprawdzanie aktualizacji..."));
        dialog->setWindowTitle(text);
        dialog->setLabelText(text);
        dialog->setCancelButtonText(Q(GetTranslatedMessage("msgCancel", "Anuluj")));
        // A range of 0 to 0 shows a busy indicator instead of a percentage.
        dialog->setRange(0, 0);
        dialog->setMinimumDuration(0);
        dialog->setAutoReset(false);
        dialog->setAutoClose(false);
        // "Anuluj", the window's close and Escape.
        connect(dialog, &QProgressDialog::canceled, this, &TUpdateRun::Cancel);
        Progress = dialog;
        dialog->show();
    }

    // A second on-demand request only brings the running check's window to the front.
    void RaiseProgress()
    {
        if (Progress) {
            Progress->raise();
            Progress->activateWindow();
        }
    }

    // Given up: the download stops and nothing is shown.
    void Cancel()
    {
        // The run stays in gRun until its thread ends and FinishRun runs; Cancelled keeps
        // FinishRun from showing anything.
        Cancelled = true;
        SetDownloadsCancelled(true);
        CloseProgress();
    }

    void CloseProgress()
    {
        if (Progress) {
            // A QProgressDialog emits canceled when closed, so disconnecting first keeps a normal
            // close from calling Cancel and suppressing the answer.
            Progress->disconnect(this);
            Progress->close();
        }
        Progress = nullptr;
    }

    std::unique_ptr<TUpdatesChecker> Checker;
    std::thread Worker;
    TUpdateInfo Info;
    bool Found = false;
    bool Cancelled = false;
    // The window may go with the window it was shown over.
    QPointer<QProgressDialog> Progress;
};

// The check under way, and the one to start once a given-up one has ended.
std::unique_ptr<TUpdateRun> gRun;
// What FinishRun starts after the ended run: nothing, a check on demand, or the quiet one.
enum class TNextCheck { None, OnDemand, Quiet };
TNextCheck gNext = TNextCheck::None;

// No run is made when the quiet check is not due or BeginCheck refuses (no address). The progress
// window needs a QApplication; with only a QCoreApplication the check runs without it.
void StartRun(bool quiet)
{
    auto checker = std::make_unique<TUpdatesChecker>();
    if (quiet) {
        if (!checker->QuietCheckDue())
            return;
        checker->InBackgroundMode = true;
    }
    if (!checker->BeginCheck())
        return;
    gRun = std::make_unique<TUpdateRun>(std::move(checker));
    if (!quiet && qobject_cast<QApplication*>(QCoreApplication::instance()))
        gRun->ShowProgress();
    gRun->Start();
}

// A posted call for a run that is no longer gRun is ignored. gRun is moved out first, so
// UpdateCheckRunning is false from here on.
void FinishRun(TUpdateRun* run)
{
    if (gRun.get() != run)
        return;
    std::unique_ptr<TUpdateRun> ended = std::move(gRun);
    ended->Worker.join();
    // The cancel flag is global, so it is cleared before any next check starts.
    SetDownloadsCancelled(false);
    ended->CloseProgress();
    // The queued check is taken and cleared at once; a later request sets it anew.
    const TNextCheck next = std::exchange(gNext, TNextCheck::None);
    if (!ended->Cancelled) {
        try {
            if (ended->Found)
                ended->Checker->ShowUpdateInfo(ended->Info);
            else
                ended->Checker->ShowConnectionError();
        } catch (const std::exception& e) {
            DebugLog(std::string("Update check: ") + e.what());
        }
    }
    // The checker is destroyed, removing its temporary file, before a queued check starts.
    ended.reset();
    // The queued check starts only if no other run began while the answer was shown.
    if (next != TNextCheck::None && !gRun)
        StartRun(next == TNextCheck::Quiet);
}

} // namespace

void SetUpdatesAddressOpener(TAddressOpener opener)
{
    addressOpener = std::move(opener);
}

std::string UpdateBaseAddress(const std::string& updateLinkData)
{
    std::string base = Trimmed(updateLinkData);
    if (base.empty())
        return {};
    if (base.back() != '/')
        base += '/';
    if (base.rfind("htt", 0) != 0)
        base = "http://" + base;
    return base;
}

// The stem is the base plus AppInternalName. Example: language "Deutsch" gives stem.Deutsch.upd,
// stem.English.upd, stem.Polski.upd; "English" gives two addresses and an empty name gives
// stem.upd, stem.Polski.upd, so no address repeats.
std::vector<std::string> UpdateAddresses(const std::string& base, const std::string& languageName)
{
    std::vector<std::string> urls;
    if (base.empty())
        return urls;
    const std::string stem = base + AppInternalName;
    if (languageName.empty()) {
        urls.push_back(stem + ".upd");
        urls.push_back(stem + ".Polski.upd");
        return urls;
    }
    urls.push_back(stem + "." + languageName + ".upd");
    if (languageName != "English")
        urls.push_back(stem + ".English.upd");
    if (languageName != "Polski")
        urls.push_back(stem + ".Polski.upd");
    return urls;
}

// Any space or control character left after trimming rejects the address before parsing; QUrl must
// then parse it strictly as absolute, with scheme http or https and a host.
bool IsWebAddress(const std::string& address)
{
    const std::string text = Trimmed(address);
    for (unsigned char c : text)
        if (c <= ' ' || c == 0x7F)
            return false;
    const QUrl url(Q(text), QUrl::StrictMode);
    if (!url.isValid() || url.isRelative())
        return false;
    const QString scheme = url.scheme();
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        && !url.host().isEmpty();
}

TUpdatesChecker::TUpdatesChecker()
{
    // One scope spans the three reads; missing values give 0, 0 and an empty address.
    TSettingsScope scope;
    RecentCheckAge = StrToFloatTolerant(ReadSetting("RecentCheckAge", "0"));
    IgnoredVersion = StrToFloatTolerant(ReadSetting("IgnoredVersion", "0"));
    UpdateLinkData = Trimmed(ReadSetting("UpdateLinkData", ""));
}

TUpdatesChecker::~TUpdatesChecker()
{
    RemoveFile(UpdateInfoFilePath);
}

// RecentCheckAge is stored before any download, so a failed or given-up check still counts towards
// the weekly quiet check. The previous temporary file is removed before a new unique name is
// taken.
void TUpdatesChecker::PrepareURLs()
{
    URLs = UpdateAddresses(UpdateBaseAddress(UpdateLinkData), AppLanguageName);
    RecentCheckAge = NowDateTime() + RandomDays();
    WriteSetting("RecentCheckAge", FloatSettingText(RecentCheckAge));
    RemoveFile(UpdateInfoFilePath);
    UpdateInfoFilePath = UniqueTempFileName();
}

bool TUpdatesChecker::BeginCheck()
{
    // The same normalisation as PrepareURLs, so a blank setting is refused here.
    if (UpdateBaseAddress(UpdateLinkData).empty()) {
        if (!InBackgroundMode)
            MessageDlg(Q(GetTranslatedMessage("updmsg7", "Nie ustawiono adresu aktualizacji.")),
                       mtError, mbOK);
        return false;
    }
    PrepareURLs();
    return true;
}

bool TUpdatesChecker::FetchUpdateInfo(TUpdateInfo& info)
{
    const long connectMs = InBackgroundMode ? kConnectMsQuiet : kConnectMsOnDemand;
    const long boundMs = InBackgroundMode ? kTotalMsQuiet : kTotalMsOnDemand;
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(boundMs);
    // Each address is removed before it is tried, so URLs holds only untried ones.
    while (!URLs.empty() && !DownloadsCancelled()) {
        const std::string url = URLs.front();
        URLs.erase(URLs.begin());
        const long leftMs = static_cast<long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
        if (leftMs <= 0)
            break;
        // The time left is shared evenly among this and the remaining addresses, never below 1 ms.
        // Example: 20000 ms and three addresses give 6666 ms; if the first uses it all, about
        // 13334 ms remain and the second gets 6667.
        const long shareMs = std::max(1L, leftMs / static_cast<long>(URLs.size() + 1));
        SetDownloadTimeouts(std::min(connectMs, shareMs), shareMs);
        if (DownloadFile(url, UpdateInfoFilePath) && ReadUpdateInfo(info))
            return true;
        // Covers a failed download that left a partial file; ReadUpdateInfo has already deleted a
        // file it read.
        RemoveFile(UpdateInfoFilePath);
    }
    return false;
}

void TUpdatesChecker::CheckForUpdates()
{
    if (!BeginCheck())
        return;
    TUpdateInfo info;
    if (FetchUpdateInfo(info))
        ShowUpdateInfo(info);
    else
        ShowConnectionError();
}

bool TUpdatesChecker::QuietCheckDue() const
{
    // The date test runs before IsInternetConnected, which is reached only when an address is set
    // and the check is due. Example: a stored 45002.0 is due once now exceeds 45009.0.
    return !UpdateBaseAddress(UpdateLinkData).empty() && NowDateTime() - RecentCheckAge > 7.0
        && IsInternetConnected();
}

void TUpdatesChecker::CheckForUpdatesInBackground()
{
    if (!QuietCheckDue())
        return;
    InBackgroundMode = true;
    CheckForUpdates();
}

bool TUpdatesChecker::ReadUpdateInfo(TUpdateInfo& info)
{
    std::string bytes;
    const bool read = ReadFileBytes(UpdateInfoFilePath, bytes);
    RemoveFile(UpdateInfoFilePath);
    if (!read)
        return false;
    std::vector<std::string> lines = SplitTextLines(DecodeText(bytes));
    // Padding to three lines makes a missing address or description an empty string.
    lines.resize(std::max<std::size_t>(lines.size(), 3));
    // The first 80 characters are logged.
    if (!HasDigit(lines[0])) {
        DebugLog("Update file without a version: " + lines[0].substr(0, 80));
        return false;
    }
    info.VersionText = lines[0];
    info.Address = lines[1];
    info.Description = lines[2];
    // "#13" in the description is the line-break marker.
    ReplaceAll(info.Description, "#13", "\n");
    return true;
}

void TUpdatesChecker::ShowUpdateInfo(const TUpdateInfo& info)
{
    const std::string& versionText = info.VersionText;
    const std::string& address = info.Address;
    const std::string& description = info.Description;
    // Versions are compared as parsed doubles against AppInternalVersion: equal means up to date,
    // greater gets an offer, and smaller (a pre-release build) is only reported on demand.
    const double version = StrToFloatTolerant(versionText);
    if (version == AppInternalVersion) {
        if (!InBackgroundMode)
            MessageDlg(Q(GetTranslatedMessage("updmsg1",
                                              "Masz zainstalowaną najnowszą wersję programu.")),
                       mtInformation, mbOK);
    } else if (version > AppInternalVersion) {
        // An ignored version is skipped only in the quiet check; a check on demand still offers
        // it.
        if (InBackgroundMode && version == IgnoredVersion)
            return;
        std::string text = FormatMessageText(
            GetTranslatedMessage("updmsg3a", "Jest dostępna aktualizacja programu do wersji %s"),
            {versionText});
        if (!description.empty())
            text += "\n\n" + description;
        text += "\n\n" + GetTranslatedMessage("updmsg5", "Czy chcesz dowiedzieć się więcej?");
        // Ignore is offered only in the quiet check, and only that answer stores IgnoredVersion.
        const unsigned buttons = InBackgroundMode ? (mbYes | mbNo | mbIgnore) : (mbYes | mbNo);
        const int answer = MessageDlg(Q(text), mtInformation, buttons);
        if (answer == mrYes) {
            // Only an absolute http or https address from the file is opened, and only after
            // trimming; anything else is logged, cut to 200 characters.
            if (IsWebAddress(address))
                OpenAddress(Trimmed(address));
            else
                DebugLog("Update address not opened: " + address.substr(0, 200));
        } else if (answer == mrIgnore && InBackgroundMode) {
            IgnoredVersion = version;
            WriteSetting("IgnoredVersion", FloatSettingText(IgnoredVersion));
        }
    } else if (!InBackgroundMode) {
        MessageDlg(Q(GetTranslatedMessage("updmsg2",
                                          "Używasz najnowszej, jeszcze niepublikowanej wersji!")),
                   mtInformation, mbOK);
    }
}

void TUpdatesChecker::ShowConnectionError()
{
    if (!InBackgroundMode)
        MessageDlg(Q(GetTranslatedMessage("updmsg6", "Nie mogę połączyć się z serwerem")),
                   mtError, mbOK);
}

// Without an application object the check runs here to the end. With a run under way, an on-demand
// run that is still going is raised, a given-up run gets an on-demand check queued behind it, and
// a quiet run just continues. Exceptions are shown in an error box.
void CheckUpdatesNow()
{
    try {
        if (!QCoreApplication::instance()) {
            TUpdatesChecker checker;
            checker.CheckForUpdates();
            return;
        }
        if (gRun) {
            if (!gRun->Cancelled && !gRun->Checker->InBackgroundMode)
                gRun->RaiseProgress();
            else if (gRun->Cancelled)
                gNext = TNextCheck::OnDemand;
            return;
        }
        StartRun(false);
    } catch (const std::exception& e) {
        MessageDlg(Q(e.what()), mtError, mbOK);
    }
}

// An on-demand run still under way is given up and the quiet check queued after it; a quiet run is
// left alone. Exceptions are only logged, as the window is closing.
void CheckUpdatesAtExit()
{
    try {
        if (!QCoreApplication::instance()) {
            TUpdatesChecker checker;
            checker.CheckForUpdatesInBackground();
            return;
        }
        if (gRun) {
            // The window that asked is closing.
            if (!gRun->Checker->InBackgroundMode) {
                gRun->Cancel();
                gNext = TNextCheck::Quiet;
            }
            return;
        }
        StartRun(true);
    } catch (const std::exception& e) {
        DebugLog(std::string("Update check at exit: ") + e.what());
    }
}

bool UpdateCheckRunning()
{
    return gRun != nullptr;
}

// The nested loop lets the posted FinishRun run; polling every 20 ms ends it once gRun is empty,
// including after a queued check that FinishRun started has ended. Example: a quiet run gives 5000
// + 2000 = 7000 ms before whatever run is then current is cancelled.
void WaitForUpdateChecks()
{
    if (!gRun || !QCoreApplication::instance())
        return;
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&loop] {
        if (!gRun)
            loop.quit();
    });
    poll.start(20);
    const long maxMs = (gRun->Checker->InBackgroundMode ? kTotalMsQuiet : kTotalMsOnDemand) + 2000;
    QTimer::singleShot(std::chrono::milliseconds(maxMs), &loop, [] {
        if (gRun)
            gRun->Cancel();
    });
    loop.exec();
}
