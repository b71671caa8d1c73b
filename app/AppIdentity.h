#pragma once
// Application identity: fixed when the program is built.
#include <string>

// Product name shown to the user (title, about box).
inline constexpr char AppProductName[] = "Dorvik";
// Version as the user sees it ("Dorvik 2021").
inline constexpr char AppVersionText[] = "2021";
// Stem of the update file names.
inline constexpr char AppInternalName[] = "Dorvik";
// Installed version, compared with the one in the update file.
inline constexpr double AppInternalVersion = 2021.0;
inline constexpr char AppMakerName[] = "Norvel";
inline constexpr char AppReleaseYear[] = "2021";
// The maker's web site, linked from the about box (without a scheme).
inline constexpr char AppMakerWebAddress[] = "www.norvel.example";

// "Dorvik 2021": the application title and the about box's product line.
inline std::string AppProductAndVersion()
{
    return std::string(AppProductName) + " " + AppVersionText;
}

// The maker's notice of the about box.
inline std::string AppCopyrightNotice()
{
    return std::string("Copyright \u00A9 ") + AppReleaseYear + " " + AppMakerName;
}
