#pragma once
// Coordinates rewritten inside text files (pairs recognised by their
// values) and ASCII DXF files (the ENTITIES section, pair by pair).
// Free of Qt: the main window hands in its point routine.
#include <functional>
#include <string>

struct TFileTransformContext {
    // Acceptance ranges of X and Y values; all four 0 means no range.
    double AcceptXMin = 0, AcceptXMax = 0, AcceptYMin = 0, AcceptYMax = 0;
    // The point routine: (X northing, Y easting) in, transformed pair out.
    std::function<void(double xp, double yp, double& xw, double& yw)> TransformPoint;
    // True when the last transformed point came out in geographic degrees.
    std::function<bool()> ToDeg;
    // Called now and then during a long file (keeps a window responsive).
    std::function<void()> OnProgress;
};

// Writes the transformed copy of srcPath to dstPath (through a new file
// renamed into place). With onlyTest, writes nothing and returns the
// first complete pair, untransformed, in testX/testY (which otherwise
// keep their values). Raises EDorvikError when a file cannot be read or
// written; dstPath is then not created or left as it was.
void TransformTxtReport(const std::string& srcPath, const std::string& dstPath, bool onlyTest,
                        double& testX, double& testY, const TFileTransformContext& ctx);

// The same for an ASCII DXF file. A binary DXF, or one whose group codes
// cannot be read, is refused with EDorvikError.
void TransformDXF(const std::string& srcPath, const std::string& dstPath, bool onlyTest,
                  double& testX, double& testY, const TFileTransformContext& ctx);

// One line of text with its pairs transformed (the line without its end).
std::string TransformTxtLine(const std::string& line, const TFileTransformContext& ctx);

// False for drawing files that cannot be read as text.
bool CanTransformAsTxt(const std::string& fileName);
bool IsNumberChar(char ch);
