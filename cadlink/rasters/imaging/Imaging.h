#pragma once
// Stand-ins for the system's image automation library: the objects
// "WIA.ImageFile" and "WIA.ImageProcess" (members by name through
// platform/Automation.h) over Qt's image reader and writer, the library's
// presence in the system folder and its registration program.
#include <string>
#include <vector>

inline constexpr char kWiaImageFile[] = "WIA.ImageFile";
inline constexpr char kWiaImageProcess[] = "WIA.ImageProcess";
// The FilterID of the "Convert" filter.
inline constexpr char kWiaConvertFilterId[] = "{D3A1C0B2-5E47-4F1A-9C3E-7A0B6D2E8F41}";

// Registers the two class factories (once; again after ImagingShutdown).
void ImagingStartup();
void ImagingShutdown();

// Test switches. Creation: the objects are made; their creation fails;
// it fails until the registration program has run.
enum class TImagingCreation { Works, Fails, FailsUntilRegistered };
void SetImagingCreation(TImagingCreation creation);
// Whether the library file is in the system folder (default true).
void SetImagingLibraryInstalled(bool installed);
// SaveFile writes a damaged file (a cut header) and reports success.
void SetImagingOutputDamaged(bool damaged);

// The system folder, with a trailing "/". Nothing is read from it: the
// library's files are this stand-in.
std::string ImagingSystemFolder();
// "wiaaut.dll" (any case) while the library is installed.
bool ImagingLibraryFileExists(const std::string& Name);

// A program start in the system folder, recorded instead of run; the
// registration program on the library's file registers its objects.
struct TImagingLaunch {
    std::string program;
    std::string params;
    std::string dir;
    bool hidden = false;
};
void StartImagingProgram(const TImagingLaunch& launch);
std::vector<TImagingLaunch> ImagingLaunches();
void ClearImagingLaunches();
