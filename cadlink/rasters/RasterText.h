#pragma once
// Reading the text answers and world files of rasters as the system's
// text files read: line by line, or a number and the rest of its line.
#include <charconv>
#include <cmath>
#include <string>
#include <utility>

// Lines end at LF (a CR before it dropped); a lone CR stays in its line.
class TRasterText {
public:
    explicit TRasterText(std::string text) : text_(std::move(text)) {}

    bool Eof() const { return pos_ >= text_.size(); }
    std::string ReadLine()
    {
        size_t lf = text_.find('\n', pos_);
        size_t end = lf == std::string::npos ? text_.size() : lf;
        std::string line = text_.substr(pos_, end - pos_);
        if (!line.empty() && line.back() == '\r' && lf != std::string::npos)
            line.pop_back();
        pos_ = lf == std::string::npos ? text_.size() : lf + 1;
        return line;
    }

    enum TRead { rdOk, rdEnd, rdBad };
    // A number with "." as decimal point, then the rest of its line skipped.
    TRead ReadNumberLn(long double& value)
    {
        while (pos_ < text_.size() && IsBlank(text_[pos_]))
            ++pos_;
        if (pos_ >= text_.size())
            return rdEnd;
        size_t end = pos_;
        while (end < text_.size() && !IsBlank(text_[end]))
            ++end;
        std::string token = text_.substr(pos_, end - pos_);
        pos_ = end;
        ReadLine();
        const char* first = token.data();
        const char* last = first + token.size();
        if (first != last && *first == '+')
            ++first;
        double d = 0;
        auto [p, ec] = std::from_chars(first, last, d);
        if (ec != std::errc() || p != last || !std::isfinite(d))
            return rdBad;
        value = d;
        return rdOk;
    }

private:
    static bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
    std::string text_;
    size_t pos_ = 0;
};
