/*
 * Parses a picks script into a queue of answers that Next hands out one at a time, in script
 * order. Load reads line by line, splits each line into words and turns it into one pick, or two
 * for a rectangle; LoadFile only reads the file and passes its text on.
 */
#include "tools/cadhost/session/Picks.h"

#include <sstream>
#include <stdexcept>

#include "foundation/SafeFile.h"
#include "tools/cadhost/drawing/DrawingIo.h"

namespace {

std::vector<std::string> Words(const std::string& line)
{
    // Commas, tabs and carriage returns count as spaces, so "point 1,2" and "point 1 2" read
    // alike, and lines ending in CRLF parse too.
    std::string s = line;
    for (char& c : s)
        if (c == ',' || c == '\t' || c == '\r')
            c = ' ';
    std::istringstream in(s);
    std::vector<std::string> w;
    std::string t;
    while (in >> t)
        w.push_back(t);
    return w;
}

} // namespace

void TPickScript::Load(const std::string& text)
{
    std::istringstream in(text);
    std::string line;
    // n counts every line, blank and comment lines included, so an error names the line as it
    // stands in the text.
    int n = 0;
    while (std::getline(in, line)) {
        ++n;
        auto w = Words(line);
        if (w.empty() || w[0][0] == '#')
            continue;
        // Picks queued from earlier lines stay queued when a later line throws.
        auto bad = [&]() {
            throw std::runtime_error("picks line " + std::to_string(n) + " cannot be read: \"" + line + "\"");
        };
        auto num = [&](size_t i) {
            double v = 0;
            if (i >= w.size() || !ParseNumber(w[i], v))
                bad();
            return v;
        };
        std::string k = w[0];
        for (char& c : k)
            c = static_cast<char>(tolower(c));
        TPick p;
        size_t first = 1;
        if (k == "cancel") {
            p.kind = TPick::TKind::Cancel;
        } else if (k == "escape") {
            p.kind = TPick::TKind::Escape;
        } else if (k == "entity") {
            if (w.size() < 2)
                bad();
            p.kind = TPick::TKind::Entity;
            p.handle = w[1];
            // Two or three words give an entity with no pick point; four or more add x and y, and
            // a fifth word gives z.
            if (w.size() >= 4) {
                p.point = {num(2), num(3), w.size() > 4 ? num(4) : 0};
                p.hasPoint = true;
            }
        } else if (k == "rect") {
            // A rectangle queues two point picks at its corners with z 0; words after the fourth
            // number are ignored.
            TPick a, b;
            a.kind = b.kind = TPick::TKind::Point;
            a.point = {num(1), num(2), 0};
            b.point = {num(3), num(4), 0};
            picks_.push_back(a);
            picks_.push_back(b);
            continue;
        } else {
            // A line without a keyword is a bare point, such as "3 4" or "3 4 5"; an unknown word
            // fails, since it is then read as the first number.
            if (k != "point")
                first = 0;
            p.kind = TPick::TKind::Point;
            if (w.size() < first + 2 || w.size() > first + 3)
                bad();
            p.point = {num(first), num(first + 1), w.size() > first + 2 ? num(first + 2) : 0};
        }
        picks_.push_back(p);
    }
}

void TPickScript::LoadFile(const std::string& path)
{
    std::string text;
    if (!ReadFileBytes(path, text))
        throw std::runtime_error("cannot read the picks file \"" + path + "\"");
    Load(text);
}

TPick TPickScript::Next()
{
    // An empty queue returns a default TPick, whose kind is Cancel.
    if (picks_.empty())
        return {};
    TPick p = picks_.front();
    picks_.pop_front();
    return p;
}
