#pragma once
// Loading and saving drawings: ASCII DXF (R12 and R2000 and later) and the
// JSON form of the drawing model (see README.md). The format is chosen by
// the file's extension (".dxf" or ".json", any case). A damaged file raises
// EDrawingError with a text that names the fault.
#include <stdexcept>
#include <string>

#include "tools/cadhost/drawing/Drawing.h"

class EDrawingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

TDrawing ReadDxfText(const std::string& text);
std::string WriteDxfText(const TDrawing& d);

class TJson;
TDrawing DrawingFromJson(const TJson& j);
TJson DrawingToJson(const TDrawing& d);
TJson EntityToJson(const TEntity& e);

// By extension; the saved file replaces the old one only when complete.
TDrawing LoadDrawing(const std::string& path);
void SaveDrawing(const TDrawing& d, const std::string& path);

// Text of a number that reads back to the same double, with a point.
std::string NumberText(double v);
// A number read without regard to the locale; false when text is no number.
bool ParseNumber(const std::string& text, double& v);
bool ParseInt(const std::string& text, long long& v);
