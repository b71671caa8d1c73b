#pragma once
// The BASIC macro that transforms the whole active design of MicroStation
// before version 10 in two passes through two exchange files, and the
// route that runs both passes around Dorvik's own step between them.
//
// Pass 1 writes file A: the global origin line, then per element a line
// "E type" and either one line per vertex ("x y z") or its anchor and its
// angle (an arc's angle line carries its start and end points too, an
// ellipse's the end of its primary axis as both).
// Dorvik turns A into B (each point followed by its transformed point;
// each anchor by where it goes, the rotation, the scale and the points
// read back to check), and pass 2 reads B, rewrites the elements, reads
// each one back and answers with the counts of those left and found wrong.
//
// Elements of two points or more get every vertex from the engine
// (setPoints); an anchored one is moved, turned and scaled, the turn and
// scale from north at its anchor, an arc's or ellipse's about its centre
// by the rule of RoundPlacement.h (the engine's centre, its defining points
// within 2 mm of the engine's); B asks to leave one that no turn and scale
// places (a check count of -1, no check points after it), which pass 2
// counts left. A text (its anchor its origin, the justification point)
// keeps its size unless its far end, the corner of its range farthest from
// the origin, would then miss by more than 2 mm. Pass 2 reads each
// element back after its change (a second MbeElement) and answers beside B
// (DgnMacroAnswerFile) by type; a text node moved by the "move element"
// key-in moves after the macro, so it is answered "D" and read with a pass 1
// again. vmTransformDgnByMacro is true only for an answer that reached its
// end with none left or wrong; its counts and why it failed
// (LastDgnMacroOutcome, DgnMacroOutcomeText) go into LastCadRunError;
// without an answer every element of A counts left.
// No run record: pass 2 runs inside the CAD from B, written whole (the macro
// file too) before the pass starts, so a killed Dorvik leaves the design
// untouched or wholly rewritten; killed after the pass and before its
// report, the next run moves the design again (the simulated program's
// BASIC keeps no data of ours in the design).
#include "cadlink/channels/CadChannels.h"
#include "cadlink/walkers/TransformFunc.h"

#include <functional>
#include <string>
#include <vector>

struct TDgnMacroOptions {
    bool NoRotateUnrotatedText = false;
    bool NoRotateUnrotatedSymbol = false;
    bool NoScaleSymbol = false;
    // Raster references of a design whose scan holds them (95, SE, J):
    // moved with the design, else left as they are.
    bool ProcessImages = true;
};

// The macro's lines. TextNodeFix: the correction for text nodes whose
// origin did not follow the move (MicroStation 8.11 and later).
std::vector<std::string> DgnTransformMacroLines(const std::string& ExchangeFile, bool WritePass,
                                                const TDgnMacroOptions& Options, bool TextNodeFix);

// Pass 2's answer file beside its exchange file.
std::string DgnMacroAnswerFile(const std::string& ExchangeFile);

// Builds the macro into vmMacroLines and runs it (platforms 1 and 2 only),
// with the link opened for the call; KeyInRefused off MicroStation.
TMacroRun BuildDgnTransformMacro(const std::string& ExchangeFile, bool WritePass, const TDgnMacroOptions& Options);

// The kind of a DGN element type for the counts ("msdElementTypeLine").
std::string DgnElementKind(int Type);

// The point routine in the program's axis order (X northing = the
// drawing's y, Y easting = its x); false when the point cannot be
// transformed.
using TDgnPointTransform = std::function<bool(double X, double Y, double& Xw, double& Yw)>;
// The offsets added to every transformed point, from the design's global
// origin as pass 1 wrote it (its x and y in master units); no function
// gives 0 and 0.
using TDgnOriginOffsets = std::function<void(double OriginX, double OriginY, double& godx, double& gody)>;

// Turns the lines of A into those of B; false (B partly filled) when A
// is empty, a point cannot be transformed or an angle comes before any
// point. godx, gody: the offsets used; Kinds: every element of A by kind.
bool DgnExchangeFromPoints(const std::vector<std::string>& A, const TDgnOriginOffsets& Offsets,
                           const TDgnPointTransform& Transform, std::vector<std::string>& B, double& godx,
                           double& gody, TLeftEntities* Kinds = nullptr);

// One pass of the macro over an exchange file; no function runs
// BuildDgnTransformMacro with the route's options.
using TDgnMacroPass = std::function<TMacroRun(const std::string& ExchangeFile, bool WritePass)>;

// What the last vmTransformDgnByMacro of this process left, found wrong
// and why it failed ("" when it did not or the counts say it).
struct TDgnMacroOutcome {
    TLeftEntities Left, Wrong;
    std::string Why;
};
const TDgnMacroOutcome& LastDgnMacroOutcome();
// Why and the counts, each on a line of its own; "" for none.
std::string DgnMacroOutcomeText(const TDgnMacroOutcome& Outcome);

// The whole macro route: pass 1 into a temporary A, B made from A, pass 2
// from B; A, B and the answer are deleted. True only when pass 2 answered
// that it went through the design with no element left or found wrong.
// False, with the design untouched, when A was not written or a point
// could not be transformed; when pass 2 did not answer, every element of
// A counts left. godx, gody: the offsets used (0 when none).
bool vmTransformDgnByMacro(const TDgnMacroOptions& Options, const TDgnOriginOffsets& Offsets,
                           const TDgnPointTransform& Transform, double& godx, double& gody,
                           const TDgnMacroPass& RunPass = {});
