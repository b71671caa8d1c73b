/*
 * Reads text files as blocks of whole lines and writes lines back through a file that replaces the
 * destination only at Commit. TBlockReader cuts the file into pieces of about blockBytes and keeps
 * the tail after the last line end for the next call; a file starting with a UTF-16 byte order
 * mark is instead decoded whole into memory and cut from there. TLineReader splits those blocks
 * into lines and their ends. TLineWriter batches lines in a buffer and writes them to the
 * replacement file or, between BeginDetour and EndDetour, to an unnamed scratch file that
 * AppendDetour copies in; for UTF-16 it holds everything in memory until Commit encodes it.
 */
#include "app/TextLines.h"

#include "foundation/Errors.h"
#include "foundation/NvLang.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The buffer size at which TLineWriter hands its bytes on, and the line length from which a line
// bypasses the buffer: 65536 bytes.
constexpr std::size_t kFlushAt = 1 << 16;

// "/a/b.txt" gives "/a", "/b.txt" gives "/", and "b.txt" gives ".".
std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// Opens path for reading. UTF-16 text is decoded whole into memory (the
// result is then null); other text is left to be read from the start.
std::FILE* OpenText(const std::string& path, long long& size, std::string& memory, TTextEncoding& encoding)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        throw EDorvikError(CannotReadFileText(path));
    struct stat st {};
    // When fstat fails, size keeps the caller's value, so a fresh reader's Done then reports 1.0.
    if (::fstat(::fileno(file), &st) == 0)
        size = st.st_size;
    char bom[2] = {0, 0};
    // Only the marks FF FE and FE FF select the whole-file path; a file shorter than two bytes is
    // read as plain text.
    std::size_t n = std::fread(bom, 1, 2, file);
    if (n == 2 && ((bom[0] == '\xFF' && bom[1] == '\xFE') || (bom[0] == '\xFE' && bom[1] == '\xFF'))) {
        // The mark stays in the bytes so DetectTextEncoding can tell the byte order.
        std::string bytes(bom, 2);
        char buf[1 << 16];
        while ((n = std::fread(buf, 1, sizeof buf, file)) > 0)
            bytes.append(buf, n);
        const bool failed = std::ferror(file) != 0;
        std::fclose(file);
        if (failed)
            throw EDorvikError(CannotReadFileText(path));
        encoding = DetectTextEncoding(bytes);
        memory = DecodeText(bytes);
        return nullptr;
    }
    // Undoes the two-byte peek so the first block starts at the file's first byte.
    std::rewind(file);
    return file;
}

}  // namespace

// A blockBytes of 0 is taken as 1, which keeps the in-memory search start at or after pos_.
TBlockReader::TBlockReader(const std::string& path, std::size_t blockBytes)
    : path_(path), blockBytes_(blockBytes < 1 ? 1 : blockBytes)
{
    file_ = OpenText(path, size_, memory_, encoding_);
    inMemory_ = file_ == nullptr;
}

TBlockReader::~TBlockReader()
{
    if (file_)
        std::fclose(file_);
}

double TBlockReader::Done() const
{
    // Progress over the decoded text; an empty text, or a file of unknown size, counts as done.
    if (inMemory_)
        return memory_.empty() ? 1.0 : double(pos_) / double(memory_.size());
    return size_ > 0 ? double(read_) / double(size_) : 1.0;
}

bool TBlockReader::Next(std::string& block)
{
    std::size_t used = 0;
    const bool any = Next(block, used);
    // Trims to the used bytes, since the other overload leaves older bytes past used.
    block.resize(used);
    return any;
}

bool TBlockReader::Next(std::string& buffer, std::size_t& used)
{
    // The buffer only grows: bytes once made are read over, never cleared.
    auto room = [&buffer](std::size_t n) {
        if (buffer.size() < n)
            buffer.resize(std::max(n, buffer.size() + buffer.size() / 2));
    };
    used = 0;
    if (inMemory_) {
        if (pos_ >= memory_.size())
            return false;
        // The search starts at the last byte of a full block, so a line end there closes a block
        // of exactly blockBytes; otherwise the block runs to the next line end. Example: pos_ 0,
        // blockBytes 4, text "ab\ncdef\ng": the search from 3 finds the line end at 7, giving
        // "ab\ncdef\n", and the next call gives "g".
        std::size_t end = memory_.find('\n', std::min(memory_.size(), pos_ + blockBytes_) - 1);
        end = end == std::string::npos ? memory_.size() : end + 1;
        room(end - pos_);
        std::memcpy(buffer.data(), memory_.data() + pos_, end - pos_);
        used = end - pos_;
        pos_ = end;
        return true;
    }
    // The part of a line left over from the last block first.
    room(carry_.size() + blockBytes_);
    std::memcpy(buffer.data(), carry_.data(), carry_.size());
    used = carry_.size();
    carry_.clear();
    std::size_t searched = 0;
    while (true) {
        // Whole lines up to the last line end read.
        if (used >= blockBytes_ || eof_) {
            const char* const from = buffer.data() + searched;
            // Only unsearched bytes are scanned; searched moves to used after a pass without a
            // line end, so a long line is not rescanned on every read.
            const void* nl = used > searched ? ::memrchr(from, '\n', used - searched) : nullptr;
            if (nl) {
                const std::size_t end = static_cast<std::size_t>(static_cast<const char*>(nl) - from) + searched + 1;
                carry_.assign(buffer.data() + end, used - end);
                used = end;
                return true;
            }
            searched = used;
            // At end of file a remainder without a line end is the last block; with nothing left
            // the result is false.
            if (eof_)
                return used > 0;
        }
        // Reads grow with the data held (at least half of it), so a very long line needs few reads
        // and few buffer growths.
        const std::size_t want = std::max(blockBytes_, used / 2);
        room(used + want);
        const std::size_t n = std::fread(buffer.data() + used, 1, want, file_);
        used += n;
        read_ += static_cast<long long>(n);
        // A short read means end of file unless the stream reports an error, which raises the read
        // error.
        if (n < want) {
            if (std::ferror(file_))
                throw EDorvikError(CannotReadFileText(path_));
            eof_ = true;
        }
    }
}

TLineReader::TLineReader(const std::string& path) : blocks_(path, 1 << 16) {}

bool TLineReader::Next(std::string& line)
{
    if (done_)
        return false;
    if (pos_ >= block_.size()) {
        pos_ = 0;
        // Every block but the last ends with a line end, so a line never spans two blocks.
        if (!blocks_.Next(block_)) {
            block_.clear();
            done_ = true;
            // An empty file still yields one empty line without an end before false.
            if (lines_ > 0)
                return false;
            line.clear();
            end_ = "";
            ++lines_;
            return true;
        }
    }
    const std::size_t nl = block_.find('\n', pos_);
    std::size_t len = (nl == std::string::npos ? block_.size() : nl) - pos_;
    end_ = "";
    if (nl != std::string::npos) {
        end_ = "\n";
        // A CR right before the LF goes into the end, so End gives "\r\n" and the line lacks it.
        if (len > 0 && block_[pos_ + len - 1] == '\r') {
            --len;
            end_ = "\r\n";
        }
    }
    line.assign(block_, pos_, len);
    pos_ = nl == std::string::npos ? block_.size() : nl + 1;
    ++lines_;
    // A line without an end is the file's last, so the next call returns false without reading.
    if (end_.empty())
        done_ = true;
    return true;
}

TLineWriter::TLineWriter(const std::string& path, TTextEncoding encoding)
    : path_(path), writer_(path, TSafeFileWriter::Rewrite), encoding_(encoding)
{
    if (!writer_.IsOpen())
        Fail();
    // For UTF-16, Flush does nothing, so every line stays in buffer_ until Commit encodes them
    // together.
    utf16_ = encoding == TTextEncoding::Utf16LeBom || encoding == TTextEncoding::Utf16BeBom;
}

TLineWriter::~TLineWriter()
{
    if (detour_)
        std::fclose(detour_);
}

void TLineWriter::Fail() const
{
    throw EDorvikError(CannotWriteFileText(path_));
}

void TLineWriter::Line(std::string_view line, std::string_view end)
{
    if (utf16_ && detouring_) {
        detourBuffer_.append(line);
        detourBuffer_.append(end);
        return;
    }
    if (!utf16_ && line.size() >= kFlushAt) {
        // A long line goes to the file without another copy.
        Flush();
        WriteOut(line);
    } else {
        buffer_.append(line);
    }
    // The end is buffered even after a directly written line, so it still follows that line's
    // bytes.
    buffer_.append(end);
    if (!utf16_ && buffer_.size() >= kFlushAt)
        Flush();
}

void TLineWriter::BeginDetour()
{
    // Flushing first sends the lines buffered before the detour to the main file, not the scratch
    // file.
    Flush();
    // A scratch file still open from a detour not yet appended is written on further.
    if (!utf16_ && !detour_) {
        // Unnamed: nothing is left behind whatever happens to the run.
        std::string pattern = FolderOf(writer_.TempPath()) + "/.dorvik-part.XXXXXX";
        // mkstemp replaces the XXXXXX in place, so pattern then holds the created name for unlink.
        const int fd = ::mkstemp(pattern.data());
        if (fd < 0)
            Fail();
        ::unlink(pattern.c_str());
        detour_ = ::fdopen(fd, "w+b");
        if (!detour_) {
            ::close(fd);
            Fail();
        }
    }
    detouring_ = true;
}

void TLineWriter::EndDetour()
{
    // Flushing before clearing detouring_ sends the detour's buffered lines to the scratch file.
    Flush();
    detouring_ = false;
}

void TLineWriter::AppendDetour()
{
    Flush();
    if (utf16_) {
        // For UTF-16 the detour's text joins the single in-memory buffer after the lines held
        // there.
        buffer_ += detourBuffer_;
        detourBuffer_.clear();
        return;
    }
    if (!detour_)
        return;
    // The scratch file was opened for update, so rewinding lets it be read back from its first
    // byte.
    std::rewind(detour_);
    char buf[1 << 16];
    std::size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, detour_)) > 0)
        if (!writer_.Write(std::string_view(buf, n)))
            Fail();
    if (std::ferror(detour_))
        Fail();
    // Closing ends this scratch file; the next BeginDetour makes a new one.
    std::fclose(detour_);
    detour_ = nullptr;
}

void TLineWriter::Commit()
{
    if (utf16_)
        buffer_ = EncodeText(buffer_, encoding_);
    // Clearing utf16_ after encoding lets the Flush below write the encoded bytes.
    utf16_ = false;
    Flush();
    if (!writer_.Commit()) {
        // Changed tells a save by another program apart from other failures; the message then
        // names KeptPath.
        if (writer_.Changed())
            throw EDorvikError(FileChangedMeanwhileText(path_, writer_.KeptPath()));
        Fail();
    }
}

void TLineWriter::Flush()
{
    if (buffer_.empty() || utf16_)
        return;
    WriteOut(buffer_);
    buffer_.clear();
}

void TLineWriter::WriteOut(std::string_view bytes)
{
    if (detouring_) {
        if (std::fwrite(bytes.data(), 1, bytes.size(), detour_) != bytes.size())
            Fail();
    } else if (!writer_.Write(bytes)) {
        Fail();
    }
}
