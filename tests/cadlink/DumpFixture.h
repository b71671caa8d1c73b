#pragma once
// Dump files for the reader tests: written into a scratch folder.
#include "foundation/Encoding.h"
#include "tests/foundation/Scratch.h"

#include <fstream>
#include <string>
#include <utility>
#include <vector>

using TPairs = std::vector<std::pair<std::string, std::string>>;

// Group-code pairs as dump lines, each ended by CR LF.
inline std::string PairLines(const TPairs& pairs)
{
    std::string s;
    for (const auto& [code, value] : pairs)
        s += code + "\r\n" + value + "\r\n";
    return s;
}

inline std::string JoinLines(const std::vector<std::string>& lines, const char* end = "\r\n")
{
    std::string s;
    for (const std::string& line : lines)
        s += line + end;
    return s;
}

class TDumpFile {
public:
    // The CAD programs write their dumps in ANSI.
    explicit TDumpFile(const std::string& utf8) : path_(dir_ / "dump")
    {
        std::ofstream(path_, std::ios::binary) << Utf8ToAnsi(utf8);
    }
    const std::string& Path() const { return path_; }

private:
    TScratchDir dir_;
    std::string path_;
};
