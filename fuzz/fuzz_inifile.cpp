// The INI class over any file: what it lists it finds, and a write
// changes only its own key.
#include "fuzz/FuzzScratch.h"

#include "foundation/Errors.h"
#include "foundation/IniFile.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

// Holds section names, each section's keys and each section's values in the order the file lists
// them. The defaulted == compares all three element by element, so any change in order counts as a
// difference.
struct TSnapshot {
    std::vector<std::string> sections;
    std::vector<std::vector<std::string>> keys;
    std::vector<std::vector<std::string>> values;
    bool operator==(const TSnapshot&) const = default;
};

// Leaves out the section named skip, so the test's own writes there do not count as changes to the
// rest of the file.
TSnapshot Take(const TIniFile& ini, const std::string& skip)
{
    TSnapshot s;
    for (const std::string& section : ini.ReadSections()) {
        if (section == skip)
            continue;
        s.sections.push_back(section);
        s.keys.push_back(ini.ReadSection(section));
        s.values.push_back(ini.ReadSectionValues(section));
    }
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string path = fuzz::Path("fuzz.ini");
    fuzz::Spit(path, std::string_view(reinterpret_cast<const char*>(data), size));
    TIniFile ini(path);

    const std::string section = "Fuzz Section";
    const TSnapshot before = Take(ini, section);
    for (std::size_t i = 0; i < before.sections.size(); ++i) {
        fuzz::Check(ini.SectionExists(before.sections[i]), "a listed section is not found");
        for (const std::string& key : before.keys[i]) {
            // Keys with empty names are not looked up.
            if (key.empty())
                continue;
            fuzz::Check(ini.ValueExists(before.sections[i], key), "a listed key is not found");
            (void)ini.ReadString(before.sections[i], key, "");
            (void)ini.ReadInteger(before.sections[i], key, 0);
        }
    }

    try {
        ini.WriteString(section, "Key", "value one");
        // The key is read back as "key" and later as "NUMBER", so lookups must ignore case.
        fuzz::Check(ini.ReadString(section, "key", "") == "value one", "a written value reads back otherwise");
        ini.WriteInteger(section, "Number", -17);
        fuzz::Check(ini.ReadInteger(section, "NUMBER", 0) == -17, "a written number reads back otherwise");
        // Take skips "Fuzz Section" both here and in before, so this holds even when the input
        // already had that section.
        fuzz::Check(Take(ini, section) == before, "a write changed other sections");
        ini.DeleteKey(section, "Key");
        fuzz::Check(!ini.ValueExists(section, "Key"), "a deleted key is still there");
        // The key is deleted first, then the whole section is erased, and both removals are
        // checked.
        ini.EraseSection(section);
        fuzz::Check(!ini.SectionExists(section), "an erased section is still there");
        fuzz::Check(Take(ini, section) == before, "erasing changed other sections");
    } catch (const EDorvikError&) {
        // Any EDorvikError from a write, read or erase ends the run as a failure.
        fuzz::Fail("the scratch file could not be written");
    }
    return 0;
}
