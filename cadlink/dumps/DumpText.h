#pragma once
// Reading the entity dumps that generated CAD programs write: lines ended
// by CR LF, LF or CR, and numbers that never depend on the locale.
#include <string>
#include <vector>

// A dump file read whole (ANSI unless it has a byte-order mark), taken
// line by line.
class TDumpLines {
public:
    // False when the file does not exist or cannot be read.
    bool Open(const std::string& fileName);
    bool Eof() const { return next_ >= lines_.size(); }
    // The next line without its line end; empty at the end of the file.
    std::string ReadLine();

private:
    std::vector<std::string> lines_;
    size_t next_ = 0;
};

// Without the characters up to a blank at both ends.
std::string DumpTrim(const std::string& s);
// The whole text as a decimal integer (sign allowed); false otherwise.
bool DumpTryStrToInt(const std::string& s, int& value);
int DumpStrToIntDef(const std::string& s, int def);
// The whole text as a number with a point; false otherwise.
bool DumpTryStrToFloat(const std::string& s, double& value);
// 0 when the text is not a number.
double DumpStrToFloat(const std::string& s);
// The whole text as an integer; raises EConvertError otherwise.
int DumpStrToInt(const std::string& s);
