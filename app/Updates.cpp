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

#include <QCoreApplication>
#include <QCursor>
#include <QEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QGuiApplication>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <ctime>
#include <exception>
#include <random>
#include <system_error>
#include <functional>
#include <thread>
#include <unistd.h>

namespace {

const char kSection[] = "Updates";

// Download time-outs (connect, whole check) in milliseconds: the update
// file is a few lines, and the quiet check holds up the closing window.
// The second of each pair bounds all the downloads of one check; each
// address gets an even share of the time left.
constexpr long kConnectMsOnDemand = 10000;
constexpr long kTotalMsOnDemand = 20000;
constexpr long kConnectMsQuiet = 3000;
constexpr long kTotalMsQuiet = 5000;

TAddressOpener addressOpener;

void OpenAddress(const std::string& address)
{
    if (addressOpener)
        addressOpener(address);
    else if (ShellOpen(address) <= 32)
        DebugLog("Update address could not be opened: " + address);
}

// Local date-time as days since 1899-12-30, as the settings file keeps it.
double NowDateTime()
{
    using namespace std::chrono;
    const long long ms =
        duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    const std::time_t seconds = std::time_t(ms / 1000);
    std::tm local{};
    localtime_r(&seconds, &local);
    const double localSeconds = double(ms) / 1000.0 + double(local.tm_gmtoff);
    return 25569.0 + localSeconds / 86400.0;
}

int RandomDays()
{
    static std::mt19937 generator{std::random_device{}()};
    return std::uniform_int_distribution<int>(0, 2)(generator);
}

// Shortest text that reads back as the same double, with the process's
// decimal separator.
std::string FloatSettingText(double value)
{
    char buffer[64];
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

std::string ReadSetting(const std::string& key, const std::string& defaultValue)
{
    TSettingsScope scope;
    return SettingsIni ? SettingsIni->ReadString(kSection, key, defaultValue) : defaultValue;
}

void WriteSetting(const std::string& key, const std::string& value)
{
    TSettingsScope scope;
    if (SettingsIni)
        SettingsIni->WriteString(kSection, key, value);
}

std::string Trimmed(const std::string& s)
{
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    const auto last = s.find_last_not_of(" \t\r\n");
    return s.substr(first, last - first + 1);
}


bool HasDigit(const std::string& s)
{
    for (char c : s)
        if (c >= '0' && c <= '9')
            return true;
    return false;
}

void RemoveFile(const std::string& path)
{
    if (!path.empty())
        ::unlink(path.c_str());
}

// Keeps the user's input (keys, clicks, the wheel) out of every window;
// with a cancel, a press of Escape calls it.
class TInputBlocker : public QObject {
public:
    explicit TInputBlocker(std::function<void()> cancel = {}) : cancel_(std::move(cancel))
    {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~TInputBlocker() override { QCoreApplication::instance()->removeEventFilter(this); }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress:
            if (cancel_ && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
                cancel_();
            return true;
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
            return true;
        default:
            return false;
        }
    }

private:
    std::function<void()> cancel_;
};

// DownloadFile on a thread of its own while the event loop keeps turning
// (busy cursor, input kept out), for at most boundMs: a download still
// running then is stopped. With cancelled given, Escape stops it too and
// sets it. Without an application object it runs here.
bool DownloadWithinBound(const std::string& url, const std::string& destFile, long boundMs,
                         bool* cancelled = nullptr)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return DownloadFile(url, destFile);
    QEventLoop loop;
    std::atomic<bool> done{false};
    bool fetched = false;
    std::thread worker([&] {
        fetched = DownloadFile(url, destFile);
        done = true;
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    {
        std::function<void()> cancel;
        if (cancelled)
            cancel = [&] {
                *cancelled = true;
                loop.quit();
            };
        TInputBlocker blocker(cancel);
        const bool gui = qobject_cast<QGuiApplication*>(app) != nullptr;
        if (gui)
            QGuiApplication::setOverrideCursor(Qt::BusyCursor);
        QTimer::singleShot(std::chrono::milliseconds(boundMs), &loop, &QEventLoop::quit);
        if (!done)
            loop.exec();
        if (gui)
            QGuiApplication::restoreOverrideCursor();
    }
    if (!done)
        SetDownloadsCancelled(true);
    worker.join();
    SetDownloadsCancelled(false);
    return fetched;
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
    TSettingsScope scope;
    RecentCheckAge = StrToFloatTolerant(ReadSetting("RecentCheckAge", "0"));
    IgnoredVersion = StrToFloatTolerant(ReadSetting("IgnoredVersion", "0"));
    UpdateLinkData = Trimmed(ReadSetting("UpdateLinkData", ""));
}

TUpdatesChecker::~TUpdatesChecker()
{
    RemoveFile(UpdateInfoFilePath);
}

void TUpdatesChecker::PrepareURLs()
{
    URLs = UpdateAddresses(UpdateBaseAddress(UpdateLinkData), AppLanguageName);
    RecentCheckAge = NowDateTime() + RandomDays();
    WriteSetting("RecentCheckAge", FloatSettingText(RecentCheckAge));
    RemoveFile(UpdateInfoFilePath);
    UpdateInfoFilePath = UniqueTempFileName();
}

void TUpdatesChecker::CheckForUpdates()
{
    if (UpdateBaseAddress(UpdateLinkData).empty()) {
        if (!InBackgroundMode)
            MessageDlg(Q(GetTranslatedMessage("updmsg7", "Nie ustawiono adresu aktualizacji.")),
                       mtError, mbOK);
        return;
    }
    PrepareURLs();
    const long connectMs = InBackgroundMode ? kConnectMsQuiet : kConnectMsOnDemand;
    const long boundMs = InBackgroundMode ? kTotalMsQuiet : kTotalMsOnDemand;
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(boundMs);
    while (!URLs.empty()) {
        const std::string url = URLs.front();
        URLs.erase(URLs.begin());
        const long leftMs = static_cast<long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
        if (leftMs <= 0)
            break;
        const long shareMs = std::max(1L, leftMs / static_cast<long>(URLs.size() + 1));
        SetDownloadTimeouts(std::min(connectMs, shareMs), shareMs);
        bool cancelled = false;
        if (DownloadWithinBound(url, UpdateInfoFilePath, leftMs, InBackgroundMode ? nullptr : &cancelled) &&
            !cancelled && ProcessUpdateInfo())
            return;
        RemoveFile(UpdateInfoFilePath);
        // Given up by the user: nothing more is tried or shown.
        if (cancelled)
            return;
    }
    ShowConnectionError();
}

void TUpdatesChecker::CheckForUpdatesInBackground()
{
    if (UpdateBaseAddress(UpdateLinkData).empty())
        return;
    if (!(NowDateTime() - RecentCheckAge > 7.0))
        return;
    if (!IsInternetConnected())
        return;
    InBackgroundMode = true;
    CheckForUpdates();
}

bool TUpdatesChecker::ProcessUpdateInfo()
{
    std::string bytes;
    const bool read = ReadFileBytes(UpdateInfoFilePath, bytes);
    RemoveFile(UpdateInfoFilePath);
    if (!read)
        return false;
    std::vector<std::string> lines = SplitTextLines(DecodeText(bytes));
    lines.resize(std::max<std::size_t>(lines.size(), 3));
    const std::string versionText = lines[0];
    const std::string address = lines[1];
    std::string description = lines[2];
    if (!HasDigit(versionText)) {
        DebugLog("Update file without a version: " + versionText.substr(0, 80));
        return false;
    }
    ReplaceAll(description, "#13", "\n");

    const double version = StrToFloatTolerant(versionText);
    if (version == AppInternalVersion) {
        if (!InBackgroundMode)
            MessageDlg(Q(GetTranslatedMessage("updmsg1",
                                              "Masz zainstalowaną najnowszą wersję programu.")),
                       mtInformation, mbOK);
    } else if (version > AppInternalVersion) {
        if (InBackgroundMode && version == IgnoredVersion)
            return true;
        std::string text = FormatMessageText(
            GetTranslatedMessage("updmsg3a", "Jest dostępna aktualizacja programu do wersji %s"),
            {versionText});
        if (!description.empty())
            text += "\n\n" + description;
        text += "\n\n" + GetTranslatedMessage("updmsg5", "Czy chcesz dowiedzieć się więcej?");
        const unsigned buttons = InBackgroundMode ? (mbYes | mbNo | mbIgnore) : (mbYes | mbNo);
        const int answer = MessageDlg(Q(text), mtInformation, buttons);
        if (answer == mrYes) {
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
    return true;
}

void TUpdatesChecker::ShowConnectionError()
{
    if (!InBackgroundMode)
        MessageDlg(Q(GetTranslatedMessage("updmsg6", "Nie mogę połączyć się z serwerem")),
                   mtError, mbOK);
}

void CheckUpdatesNow()
{
    try {
        TUpdatesChecker checker;
        checker.CheckForUpdates();
    } catch (const std::exception& e) {
        MessageDlg(Q(e.what()), mtError, mbOK);
    }
}

void CheckUpdatesAtExit()
{
    try {
        TUpdatesChecker checker;
        checker.CheckForUpdatesInBackground();
    } catch (const std::exception& e) {
        DebugLog(std::string("Update check at exit: ") + e.what());
    }
}
