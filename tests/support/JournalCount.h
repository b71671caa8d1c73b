#pragma once
// Counting a text in cadhost's journal while the journal grows: each count
// reads on from the last whole line the previous one reached.
#include <fstream>
#include <iterator>
#include <string>
#include <utility>

// How often the journal holds the text, up to its last whole line.
class TJournalCount {
public:
    TJournalCount(std::string path, std::string text) : path_(std::move(path)), text_(std::move(text)) {}
    int Count()
    {
        std::ifstream in(path_, std::ios::binary);
        in.seekg(at_);
        const std::string more((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const size_t end = more.rfind('\n');
        if (end == std::string::npos)
            return count_;
        for (size_t at = more.find(text_); at != std::string::npos && at < end; at = more.find(text_, at + 1))
            ++count_;
        at_ += static_cast<std::streamoff>(end + 1);
        return count_;
    }
    const std::string& Path() const { return path_; }

private:
    std::string path_, text_;
    std::streamoff at_ = 0;
    int count_ = 0;
};
