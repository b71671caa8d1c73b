#pragma once
// Coordinates rewritten inside text files (pairs recognised by their
// values) and ASCII DXF files (model-space entities, one at a time).
// Free of Qt: the main window hands in its point routine.
//
// A line's commas are read as separators or decimal commas (KindOfLine)
// outside its quoted fields, from whether its values are separated by
// blanks, tabs or semicolons and whether its numbers have decimal points;
// only the number tokens of a line are rewritten, every other byte stays.
// A file in which no coordinate of the source's ranges was transformed gets
// no destination, and TransformFileByKind raises
// "msgNoCoordinatesInRangeInFile": it is never "Gotowe" nor exit 0.
#include "foundation/Errors.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

class TPointTransform;

// The largest magnitude a coordinate of any of the systems can have (plane
// coordinates in metres, degrees). A number beyond it is no coordinate:
// the calculator refuses it and the text transformer leaves it as text.
constexpr double CoordinateBound = 1e8;
constexpr bool WithinCoordinateBound(double v)
{
    return -CoordinateBound <= v && v <= CoordinateBound;
}

struct TFileTransformContext {
    // Acceptance ranges of X and Y values; all four 0 means no range.
    double AcceptXMin = 0, AcceptXMax = 0, AcceptYMin = 0, AcceptYMax = 0;
    // The transformation of the set-up (FileTransformContextOf): each
    // worker thread of a file run makes its own TPointWorker of it.
    std::shared_ptr<const TPointTransform> Transform;
    // Without a transformation, a routine of the caller's: (X northing,
    // Y easting) in, transformed pair out; false when the point cannot be
    // transformed. One thread calls it unless TransformPointIsThreadSafe.
    std::function<bool(double xp, double yp, double& xw, double& yw)> TransformPoint;
    bool TransformPointIsThreadSafe = false;
    // The caller's flag of points given in degrees (may be null): true
    // gives text results 8 decimals; a point that comes out in degrees
    // sets it.
    bool* Degrees = nullptr;
    // Called now and then during a long file with the part read, 0 to 1,
    // on the calling thread.
    std::function<void(double done)> OnProgress;
    // Worker threads of a file run (0: one per core) and the size of the
    // blocks they are handed: bytes of a text file, entities of a DXF.
    int Threads = 0;
    std::size_t BlockBytes = 64 * 1024;
    std::size_t DxfBlockEntities = 1024;
};

// True when a point (X northing, Y easting) lies in the context's
// acceptance ranges; without ranges, when both are within CoordinateBound.
bool InAcceptRanges(const TFileTransformContext& ctx, double x, double y);

// A point of a file that the point routine could not transform; Line is
// the file's line (from 1) where the first such point stands.
class EPointNotTransformed : public EDorvikError {
public:
    EPointNotTransformed(const std::string& text, long long line) : EDorvikError(text), Line(line) {}
    long long Line;
};

// "Nie można przetransformować punktu", alone or naming a line.
std::string PointNotTransformedText();
std::string PointNotTransformedInLineText(long long line);
std::string PointNotTransformedInFileText(const std::string& path, long long line);

// What a file rewrite did: the coordinates in the acceptance ranges it
// transformed (pairs of a text file, absolute points of a DXF, which
// transforms the others too), and the DXF entities whose geometry it
// cannot keep consistent, kept whole as they were.
struct TFileReport {
    long long TransformedPoints = 0;
    long long UnchangedEntities = 0;
};

// "Nie znaleziono współrzędnych w zakresie układu źródłowego", alone or
// naming a file: a rewrite that transformed nothing.
std::string NoCoordinatesInRangeText();
std::string NoCoordinatesInRangeInFileText(const std::string& path);

// Writes the transformed copy of srcPath to dstPath (through a new file
// renamed into place); every line keeps its own line end. A file in which
// no pair was transformed (none in the ranges, an empty file) is not
// written: dstPath is not created or left as it was, and the report says
// 0. With onlyTest, writes nothing and returns the first complete pair,
// untransformed, in testX/testY (which otherwise keep their values).
// Raises EDorvikError when a file cannot be read or written and
// EPointNotTransformed for a point that cannot be transformed; dstPath is
// then not created or left as it was.
TFileReport TransformTxtReport(const std::string& srcPath, const std::string& dstPath, bool onlyTest,
                               double& testX, double& testY, const TFileTransformContext& ctx);

// The same for an ASCII DXF file (not written when no point of its
// entities lies in the acceptance ranges). A binary DXF, or one whose group codes
// cannot be read, is refused with EDorvikError.
TFileReport TransformDXF(const std::string& srcPath, const std::string& dstPath, bool onlyTest,
                        double& testX, double& testY, const TFileTransformContext& ctx);

// True for a name whose extension is ".dxf" in any case: such files go
// through the DXF transformer, all others through the text transformer.
bool IsDxfPath(const std::string& path);
// The one rewrite of srcPath into dstPath by its kind (list, command line);
// raises EDorvikError with NoCoordinatesInRangeInFileText when nothing was
// transformed (dstPath then not created or left as it was).
TFileReport TransformFileByKind(const std::string& srcPath, const std::string& dstPath,
                               const TFileTransformContext& ctx);

// Copies path to the first free name of path + ".bak", path + ".2.bak",
// path + ".3.bak"...: an existing backup is never replaced. Returns the
// name; raises EDorvikError when no copy can be made.
std::string BackupFile(const std::string& path);
// Removes a backup that BackupFile made when path still holds the same
// bytes (its run did not change the file); a backup of a file changed in
// any way, or one that cannot be compared, is kept. True when removed.
bool RemoveBackupOfUnchanged(const std::string& path, const std::string& backup);

// One line of text with its pairs transformed (the line without its end),
// line by line on this thread with the reference number routines
// (StrToFloatTolerant, FloatToStrNoNegZero): the file routine's bytes are
// those of this one. Raises EPointNotTransformed (line 1) for a point that
// cannot be transformed.
std::string TransformTxtLine(const std::string& line, const TFileTransformContext& ctx);

// False for drawing files that cannot be read as text.
bool CanTransformAsTxt(const std::string& fileName);
bool IsNumberChar(char ch);
