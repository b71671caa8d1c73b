/*
 * Finds the point library, loads it with dlopen only for the length of one call, and calls its
 * exported routines to read a point base or list its formats. GetPointLibraryPath decides which
 * file is loaded: a folder from the registry counts only when it is the program folder, and
 * otherwise the program folder itself is tried. Every public routine opens its own TPointLibrary,
 * so nothing stays loaded between calls. RegisterProgramPath writes the program folder under both
 * registration roots.
 */
#include "app/PointBase.h"

#include "foundation/AppIniFile.h"
#include "foundation/Encoding.h"
#include "foundation/Funkcje.h"
#include "foundation/GWindows.h"
#include "foundation/MyUtls.h"
#include "foundation/NvLang.h"
#include "foundation/gui/DialogSeam.h"
#include "foundation/gui/QtText.h"

#include <dlfcn.h>

#include <algorithm>
#include <filesystem>

const char* const PointLibraryFileName = "sarnevobase.so";
const char* const PointViewerFileName = "Sarnevo";

namespace {

namespace fs = std::filesystem;

extern "C" {
// Pointer types for the library's exported routines, looked up by name through TPointLibrary::Get.
typedef void (*TImportTxtSetup)(unsigned char, unsigned char, const char* separator, const char* order);
typedef void (*TLoadGeoPntBase)(TPointBaseCallback callback, const char* path);
typedef void (*TGetFormats)(char* buffer, int size);
}

constexpr int kFormatsSize = 1000;

// Searched in this order; the first key with a string "path" value wins.
const char* const kViewerKeys[] = {"SoftWare\\Pellwick\\CurrentVersion\\Sarnevo", "SoftWare\\Norvel\\Sarnevo"};

bool IsFile(const std::string& path)
{
    // The error_code overload makes a missing or unreadable path give false instead of throwing.
    std::error_code ec;
    return !path.empty() && fs::is_regular_file(path, ec);
}

bool IsProgramFolder(const std::string& folder)
{
    // equivalent compares the folders' file identity, so two spellings of one folder match; a
    // folder that does not exist gives false through ec.
    std::error_code ec;
    return !folder.empty() && fs::equivalent(folder, ProgramDir(), ec);
}

// The library loaded for one call and unloaded at the end.
class TPointLibrary {
public:
    // RTLD_NOW resolves every symbol at load, so a library with unmet dependencies fails here
    // rather than mid-call. An empty path or a failed dlopen leaves handle_ null.
    TPointLibrary()
    {
        std::string path;
        GetPointLibraryPath(path);
        if (!path.empty())
            handle_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    ~TPointLibrary()
    {
        if (handle_)
            ::dlclose(handle_);
    }
    TPointLibrary(const TPointLibrary&) = delete;
    TPointLibrary& operator=(const TPointLibrary&) = delete;

    // Null when the library is not loaded or lacks the symbol; every caller checks for null before
    // calling.
    template <class F> F Get(const char* name) const
    {
        return handle_ ? reinterpret_cast<F>(::dlsym(handle_, name)) : nullptr;
    }

private:
    void* handle_ = nullptr;
};

} // namespace

// Example: the registry names /opt/viewer while the program runs from another folder;
// IsProgramFolder fails, so only the program folder's copy is tried. The result is empty when that
// copy is missing.
void GetPointLibraryPath(std::string& Path)
{
    Path.clear();
    std::string folder;
    for (const char* key : kViewerKeys) {
        RegistryCreateKey(HKEY_CURRENT_USER, key);
        TRegValue value;
        if (RegistryReadValue(HKEY_CURRENT_USER, key, "path", value) && value.type == TRegValueType::String) {
            folder = value.text;
            break;
        }
    }
    // Code runs only from the program folder, whatever the registry names.
    if (IsProgramFolder(folder)) {
        Path = (fs::path(folder) / PointLibraryFileName).string();
        if (IsFile(Path))
            return;
    }
    Path = ProgramDir() + PointLibraryFileName;
    if (!IsFile(Path))
        Path.clear();
}

void RegisterProgramPath(const std::string& Name)
{
    // Trailing slashes are stripped but a lone "/" is kept: "/opt/app/" is written as "/opt/app".
    std::string folder = ProgramDir();
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    std::string name = Name;
    if (name.empty())
        name = FileNameWithoutExt(fs::path(ProgramPath()).filename().string());
    if (name.empty())
        return;
    RegWriteString(HKEY_CURRENT_USER, "SoftWare\\Pellwick\\CurrentVersion\\" + name, "path", folder);
    RegWriteString(HKEY_CURRENT_USER, "SoftWare\\Norvel\\" + name, "path", folder);
}

void LoadPointBase(TPointBaseCallback Callback, const std::string& Path)
{
    // The size limit keeps the copy below within the fixed buffer.
    if (!Callback || Path.size() > PointBaseMaxPath || !IsFile(Path))
        return;
    TPointLibrary library;
    const auto setup = library.Get<TImportTxtSetup>("ImportTxtSetup");
    const auto load = library.Get<TLoadGeoPntBase>("LoadGeoPntBase");
    if (!setup || !load)
        return;
    // Path has at most 260 bytes, so the zeroed 261-byte array always ends in a terminator.
    char path[PointBaseMaxPath + 1] = {};
    std::copy(Path.begin(), Path.end(), path);
    // The import is configured before each load with a blank separator and field order "NXYHK".
    setup(1, 1, " ", "NXYHK");
    load(Callback, path);
}

void GetPointBaseFilter(std::string& Filter)
{
    Filter.clear();
    {
        TPointLibrary library;
        const auto formats = library.Get<TGetFormats>("GetFormats");
        if (!formats)
            return;
        char buffer[kFormatsSize] = {};
        formats(buffer, kFormatsSize);
        // A library that filled the whole buffer still gives a text.
        buffer[kFormatsSize - 1] = '\0';
        Filter = AnsiToUtf8(buffer);
    }
    // A text whose first label starts with "Obs" gets a translated label, keeping everything after
    // the first '|': "Obs…|*.txt|…" becomes "<translated>|*.txt|…".
    if (Filter.rfind("Obs", 0) == 0) {
        const size_t bar = Filter.find('|');
        Filter = GetTranslatedMessage("msgSupportedFormats", "Obsługiwane typy") + "|" +
                 (bar == std::string::npos ? std::string() : Filter.substr(bar + 1));
    }
    ReplaceAll(Filter, "pliki tekstowe", GetTranslatedMessage("msgTextFiles", "pliki tekstowe"));
    ReplaceAll(Filter, "wszystkie pliki", GetTranslatedMessage("msgAllFiles", "wszystkie pliki"));
}

bool PointLibraryInstalled()
{
    // A non-empty filter shows that the library loaded and answered; an empty one brings the
    // warning below.
    std::string filter;
    GetPointBaseFilter(filter);
    if (!filter.empty())
        return true;
    MessageDlg(Q(GetTranslatedMessage("msgSarnevoNotInstalled",
                                      "Nie znalazłem programu Sarnevo. Program ten jest wymagany do korzystania z "
                                      "baz współrzędnych punktów (wystarczy wersja FREE).")),
               mtWarning, mbOK | mbHelp);
    return false;
}
