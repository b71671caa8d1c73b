#pragma once
// Tolerant number parsing, field splitting, temporary names, paths and
// file helpers. Paths use "/".
#include <cstdint>
#include <string>
#include <vector>

double StrToFloatPoint(const std::string& s);
double StrToFloatTolerant(const std::string& s);

// Field-splitting flags.
constexpr std::uint8_t sfSpaceIsChar = 1;      // bit 0
constexpr std::uint8_t sfHighCharsSplit = 2;   // bit 1: codes above 124 separate
constexpr std::uint8_t sfKeepEmpty = 4;        // bit 2
constexpr std::uint8_t sfSplitInQuotes = 8;    // bit 3

// fields is resized to maxFields + 1 entries; count receives the number
// of fields found.
void SplitFields(const std::string& line, std::uint8_t flags, int maxFields,
                 std::vector<std::string>& fields, int& count);
std::string GetField(const std::string& line, std::uint8_t flags, int index);
int FieldCount(const std::string& line, std::uint8_t flags);

// The per-user temporary folder (mode 0700, created when missing) with a
// trailing "/": $DORVIK_TEMP_DIR when set, else the user's folder
// "dorvik-<uid>" under $TMPDIR or /tmp (UserPrivateFolder: the same one in
// every process of the user; empty when none is usable).
std::string GetTempDir();
// Temporary folder + date-time digits + a random number + Extension; the
// file is created empty and exclusively, so no two calls (threads,
// processes) get the same name while it exists. The caller removes it.
std::string UniqueTempFileName(const std::string& Extension = {});
// The temporary files of one call, removed when it ends (also by an
// exception); Add hands the name back.
class TTempFiles {
public:
    TTempFiles() = default;
    TTempFiles(const TTempFiles&) = delete;
    TTempFiles& operator=(const TTempFiles&) = delete;
    ~TTempFiles();
    std::string Add(const std::string& file);

private:
    std::vector<std::string> files_;
};
std::string FileNameWithoutExt(const std::string& path);
std::string PathWithoutExt(const std::string& path);
// ANSI text, lines ended by CR LF; raises EDorvikError on failure.
void SaveTextToFile(const std::string& fileName, const std::string& text);
bool WriteStringToFile(const std::string& text, const std::string& fileName);
bool CopyFileChecked(const std::string& source, const std::string& dest);
bool OpenFolderInExplorer(const std::string& dir);
void SleepMs(int milliseconds);
double DaysToSeconds(double days);

// Lines ended by CR LF, LF or CR; a final line end starts no further line.
std::vector<std::string> SplitTextLines(const std::string& text);
