#pragma once
// Scripted answers to the prompts of the simulated CAD program: one line
// per prompt (see README.md): "point X Y [Z]", "rect X1 Y1 X2 Y2",
// "entity HANDLE [X Y]", "cancel" (an empty input)
// or "escape" (the input is interrupted). An empty script cancels every prompt.
#include <deque>
#include <string>

#include "tools/cadhost/drawing/Drawing.h"

struct TPick {
    enum class TKind { Point, Entity, Cancel, Escape } kind = TKind::Cancel;
    TPoint3 point;
    std::string handle;
    bool hasPoint = false;  // an entity pick with its own pick point
};

class TPickScript {
public:
    // Raises std::runtime_error naming the line that cannot be read.
    void Load(const std::string& text);
    void LoadFile(const std::string& path);
    void Add(const TPick& p) { picks_.push_back(p); }
    // The next answer; a cancel when none is left.
    TPick Next();
    bool Empty() const { return picks_.empty(); }
    size_t Left() const { return picks_.size(); }

private:
    std::deque<TPick> picks_;
};
