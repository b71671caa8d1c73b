#pragma once
// INI files with the semantics of the Windows profile functions:
// case-insensitive section and key names, values trimmed and one pair of
// enclosing quotes removed on reading, a write changing only its own line,
// CR LF line ends, and no cache (every call reads or writes the file, so
// text appended by others between calls survives). The file's encoding is
// kept: UTF-16 or UTF-8 when it starts with that byte-order mark, else
// Windows-1250. Every INI file of the system goes through this class.
#include <string>
#include <vector>

class TIniFile {
public:
    explicit TIniFile(std::string fileName);

    const std::string& FileName() const { return fileName_; }

    std::string ReadString(const std::string& section, const std::string& key,
                           const std::string& defaultValue) const;
    // Raises EDorvikError when the file cannot be written.
    void WriteString(const std::string& section, const std::string& key,
                     const std::string& value);

    // Default when the key is missing or its text is not a decimal integer
    // (a "0x" prefix is read as hexadecimal, as the classic reader does).
    int ReadInteger(const std::string& section, const std::string& key, int defaultValue) const;
    void WriteInteger(const std::string& section, const std::string& key, int value);
    // Any integer other than 0 is True; "1"/"0" are written.
    bool ReadBool(const std::string& section, const std::string& key, bool defaultValue) const;
    void WriteBool(const std::string& section, const std::string& key, bool value);

    bool SectionExists(const std::string& section) const;
    bool ValueExists(const std::string& section, const std::string& key) const;
    // Section names in file order.
    std::vector<std::string> ReadSections() const;
    // Key names of a section in file order.
    std::vector<std::string> ReadSection(const std::string& section) const;
    // "key=value" lines of a section in file order.
    std::vector<std::string> ReadSectionValues(const std::string& section) const;

    void DeleteKey(const std::string& section, const std::string& key);
    void EraseSection(const std::string& section);

private:
    std::string fileName_;
};
