#pragma once
// Text point files of the stand-in point-database tools: one point a line,
// fields split by the separator's characters in the order of the set-up's
// letters (N number, X, Y, H height, K code; any other letter skips its
// field). A line without a number or without readable X and Y holds no
// point; a missing or unreadable height is 1e20. Texts stay the file's
// bytes (Windows-1250). Files named "*.csv" take ";" as their separator.
#include <functional>
#include <string>
#include <string_view>

struct TPointTextSetup {
    std::string separator = " ";
    std::string order = "NXYHK";
};

struct TPointRecord {
    std::string nr, code;
    double x = 0, y = 0, h = 1e20;
};

// False when the line holds no point.
bool ParsePointLine(std::string_view line, const TPointTextSetup& setup, TPointRecord& point);

// Calls onPoint once per point, in file order; false when the file cannot be read.
bool ReadPointFile(const std::string& path, const TPointTextSetup& setup,
                   const std::function<void(const TPointRecord&)>& onPoint);
