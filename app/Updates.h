#pragma once
// Update check: fetches the update information file ("<name>.<language>.upd")
// from the address set in the settings file and offers a newer version.
// Everything runs on the user-interface thread.
#include <functional>
#include <string>
#include <vector>

// Help menu "Check for updates": every outcome is reported to the user.
void CheckUpdatesNow();
// Close of the main window: quiet, at most about once a week, only online,
// and only when an update address is set.
void CheckUpdatesAtExit();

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

    // Tries the addresses in order and reads the first update file fetched.
    void CheckForUpdates();
    // The quiet check: runs CheckForUpdates when more than 7 days have
    // passed since RecentCheckAge and the computer is online.
    void CheckForUpdatesInBackground();
    // Fills URLs, moves RecentCheckAge on (stored at once) and takes a new
    // UpdateInfoFilePath.
    void PrepareURLs();
    // Reads and deletes the fetched file and tells the user about it. False
    // when the file holds no version number (it is then not an update file
    // and the next address is tried).
    bool ProcessUpdateInfo();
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
