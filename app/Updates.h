#pragma once
// Update check: fetches the update information file ("<name>.<language>.upd")
// from the address set in the settings file and offers a newer version.
// With an application object the downloads run on a thread of their own and
// the answer is shown when it comes; nobody waits for them. Without one the
// whole check runs in the caller.
#include <functional>
#include <string>
#include <vector>

// Help menu "Check for updates": starts the check and returns. A window
// "Sprawdzanie aktualizacji..." with "Anuluj" shows while it runs (a second
// call raises it); every outcome but the user's cancel is reported.
void CheckUpdatesNow();
// Close of the main window: starts the quiet check (at most about once a
// week, only online, only when an update address is set) and returns. A
// check on demand still running is given up.
void CheckUpdatesAtExit();
// True while a check runs (one given up until its download has stopped).
bool UpdateCheckRunning();
// The program's end: turns the event loop until no check runs. A check is
// stopped at its own bound; one still running 2 s later is given up.
void WaitForUpdateChecks();

// What an update file says.
struct TUpdateInfo {
    std::string VersionText;
    std::string Address;
    std::string Description;
};

// One check; created for it and destroyed right after.
class TUpdatesChecker {
public:
    // Reads "RecentCheckAge", "IgnoredVersion" and "UpdateLinkData" of
    // section "Updates" of the settings file.
    TUpdatesChecker();
    // Removes the update file when a check left one.
    ~TUpdatesChecker();
    TUpdatesChecker(const TUpdatesChecker&) = delete;
    TUpdatesChecker& operator=(const TUpdatesChecker&) = delete;

    // The whole check here: BeginCheck, FetchUpdateInfo, then the answer.
    void CheckForUpdates();
    // The quiet check: runs CheckForUpdates when QuietCheckDue.
    void CheckForUpdatesInBackground();
    // More than 7 days since RecentCheckAge, an address set and online.
    bool QuietCheckDue() const;
    // PrepareURLs when an address is set; without one false (and on demand
    // the error box).
    bool BeginCheck();
    // Fills URLs, moves RecentCheckAge on (stored at once) and takes a new
    // UpdateInfoFilePath.
    void PrepareURLs();
    // Tries the addresses in order within the check's bound; true with the
    // first update file read. Touches no window and no setting, so it may
    // run on a thread of its own; SetDownloadsCancelled ends it.
    bool FetchUpdateInfo(TUpdateInfo& info);
    // Reads and deletes the fetched file. False when it holds no version
    // number (it is then not an update file and the next address is tried).
    bool ReadUpdateInfo(TUpdateInfo& info);
    // Tells the user about the update file read.
    void ShowUpdateInfo(const TUpdateInfo& info);
    // The error box of a check on demand; nothing in the quiet check.
    void ShowConnectionError();

    std::string UpdateInfoFilePath;
    std::vector<std::string> URLs;
    bool InBackgroundMode = false;
    double RecentCheckAge = 0;
    double IgnoredVersion = 0;
    // Base address of the update files; empty: no check is possible.
    std::string UpdateLinkData;
};

// The base address with "http://" in front when it does not begin with
// "htt", and one "/" behind; empty for an empty setting.
std::string UpdateBaseAddress(const std::string& updateLinkData);
// The addresses tried for a language name, in order.
std::vector<std::string> UpdateAddresses(const std::string& base, const std::string& languageName);
// True for an absolute http or https address with a host: the only kind
// that an update file may make the program open.
bool IsWebAddress(const std::string& address);

// Tests: receives the addresses the check would open through the desktop;
// an empty function restores the desktop.
using TAddressOpener = std::function<void(const std::string& address)>;
void SetUpdatesAddressOpener(TAddressOpener opener);
