#pragma once
// Reference values from PROJ's own command-line tool, computed for the
// same definitions as the code under test.
#include <array>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

inline bool Cs2csAvailable()
{
    return std::system("command -v cs2cs >/dev/null 2>&1") == 0;
}

inline std::string Cs2csNumber(double v)
{
    std::array<char, 64> buf{};
    auto r = std::to_chars(buf.data(), buf.data() + buf.size(), v,
                           std::chars_format::fixed, 10);
    return std::string(buf.data(), r.ptr);
}

// (easting or longitude in degrees, northing or latitude) through cs2cs;
// nothing when cs2cs cannot transform the point.
inline std::optional<std::pair<double, double>> Cs2cs(const std::string& src,
                                                     const std::string& dst, double x,
                                                     double y)
{
    std::string cmd = "echo '" + Cs2csNumber(x) + " " + Cs2csNumber(y) +
                      " 0' | cs2cs -f %.10f " + src + " +to " + dst + " 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    if (p == nullptr)
        return std::nullopt;
    std::string out;
    char buf[256];
    while (std::fgets(buf, sizeof buf, p) != nullptr)
        out += buf;
    pclose(p);
    std::vector<double> values;
    const char* s = out.c_str();
    const char* end = s + out.size();
    while (s < end && values.size() < 2) {
        while (s < end && (*s == ' ' || *s == '\t' || *s == '\n'))
            ++s;
        double v = 0;
        auto r = std::from_chars(s, end, v);
        if (r.ec != std::errc())
            return std::nullopt;
        values.push_back(v);
        s = r.ptr;
    }
    if (values.size() < 2)
        return std::nullopt;
    return std::make_pair(values[0], values[1]);
}
