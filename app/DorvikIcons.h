#pragma once
// Pictures of the main window's tool buttons, drawn in code.
#include <QIcon>

enum class TToolPicture {
    GetPoint,          // cross-hair: take a point from the drawing
    GetPointFromTable, // cross-hair over a table: a database point
    ZoomToPoint,       // magnifier
    FindPoint,         // arrow into a table row
    Calculate,         // sum sign: compute the parameters
    MoreOptions,       // three dots: more options
};

QIcon ToolPicture(TToolPicture picture);
