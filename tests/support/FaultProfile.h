#pragma once
// A cadhost profile with faults: a copy of the named profile in the file
// given, the faults appended as its [Faults] section.
#include "tools/cadhost/session/Profile.h"

#include <filesystem>
#include <fstream>
#include <string>

// The profile to serve: the name itself without faults, else the copy.
inline std::string ProfileWithFaults(const std::string& profile, const std::string& faults,
                                     const std::filesystem::path& copy)
{
    if (faults.empty())
        return profile;
    std::ifstream in(FindProfileFile(profile, ""));
    std::ofstream(copy) << in.rdbuf() << "\n[Faults]\n" << faults << "\n";
    return copy.string();
}
