#pragma once
// Lines of a text file read and written as bytes with their own line
// ends, for the file transformers. UTF-16 files are decoded to UTF-8 on
// reading and encoded back on writing.
#include "foundation/Encoding.h"
#include "foundation/SafeFile.h"

#include <cstdio>
#include <string>
#include <string_view>

// A file in blocks of whole lines, about blockBytes each (a longer line
// makes a longer block); the last block may end without a line end. An
// empty file gives no block. UTF-16 text comes decoded to UTF-8.
class TBlockReader {
public:
    TBlockReader(const std::string& path, std::size_t blockBytes);
    ~TBlockReader();
    TBlockReader(const TBlockReader&) = delete;
    TBlockReader& operator=(const TBlockReader&) = delete;

    TTextEncoding Encoding() const { return encoding_; }
    bool Next(std::string& block);
    // The same into buffer[0, used); the buffer is grown, never shrunk, so
    // a buffer used again is not cleared first.
    bool Next(std::string& buffer, std::size_t& used);
    // The part of the file read so far, 0 to 1.
    double Done() const;
    // The bytes of the file (decoded UTF-16 text: of the text).
    long long Size() const { return inMemory_ ? static_cast<long long>(memory_.size()) : size_; }

private:
    std::string path_;
    std::FILE* file_ = nullptr;
    std::size_t blockBytes_;
    bool eof_ = false;
    long long size_ = 0, read_ = 0;
    std::string carry_;
    bool inMemory_ = false;
    std::string memory_;
    std::size_t pos_ = 0;
    TTextEncoding encoding_ = TTextEncoding::Ansi;
};

// Lines of a file without their ends; End() gives the end of the last
// line read: "\n", "\r\n" or "" (a last line without an end). An empty
// file gives one empty line without an end.
class TLineReader {
public:
    explicit TLineReader(const std::string& path);

    TTextEncoding Encoding() const { return blocks_.Encoding(); }
    // False once the file is exhausted (after at least one line).
    bool Next(std::string& line);
    std::string_view End() const { return end_; }
    // The number of the last line read, from 1.
    long long LineNumber() const { return lines_; }
    // The part of the file read so far, 0 to 1.
    double Done() const { return blocks_.Done(); }
    long long Size() const { return blocks_.Size(); }

private:
    TBlockReader blocks_;
    std::string block_;
    std::size_t pos_ = 0;
    bool done_ = false;
    long long lines_ = 0;
    std::string_view end_;
};

// Lines written through a new file renamed into place at Commit(). Between
// BeginDetour() and EndDetour() lines go to an unnamed scratch file in the
// destination's folder instead, which AppendDetour() then copies after
// what was written meanwhile (a part written last that must come first).
// Commit() raises the changed-file message (the result kept beside it)
// when another program saved the destination meanwhile.
class TLineWriter {
public:
    TLineWriter(const std::string& path, TTextEncoding encoding);
    ~TLineWriter();
    TLineWriter(const TLineWriter&) = delete;
    TLineWriter& operator=(const TLineWriter&) = delete;

    void Line(std::string_view line, std::string_view end);
    void BeginDetour();
    void EndDetour();
    void AppendDetour();
    void Commit();

private:
    void Flush();
    void WriteOut(std::string_view bytes);
    void Fail() const;

    std::string path_;
    TSafeFileWriter writer_;
    TTextEncoding encoding_;
    bool utf16_ = false;
    std::string buffer_;
    std::FILE* detour_ = nullptr;
    bool detouring_ = false;
    std::string detourBuffer_;  // UTF-16: the detour stays in memory
};
