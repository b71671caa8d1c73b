#pragma once
// The BASIC macro that transforms the whole active design of MicroStation
// before version 10 in two passes through two exchange files, and the
// route that runs both passes around Dorvik's own step between them.
//
// Pass 1 writes file A: the global origin line, then per element either
// one line per vertex ("x y z") or its origin and its angle. Dorvik turns
// A into B (each point followed by its transformed point; each angle
// followed by the rotation and the scale there), and pass 2 reads B and
// rewrites the elements.
#include <functional>
#include <string>
#include <vector>

struct TDgnMacroOptions {
    bool NoRotateUnrotatedText = false;
    bool NoRotateUnrotatedSymbol = false;
    bool NoScaleSymbol = false;
};

// The macro's lines. TextNodeFix: the correction for text nodes whose
// origin did not follow the move (MicroStation 8.11 and later).
std::vector<std::string> DgnTransformMacroLines(const std::string& ExchangeFile, bool WritePass,
                                                const TDgnMacroOptions& Options, bool TextNodeFix);

// Builds the macro into vmMacroLines and runs it (platforms 1 and 2 only),
// with the link opened for the call.
void BuildDgnTransformMacro(const std::string& ExchangeFile, bool WritePass, bool NoRotateUnrotatedText,
                            bool NoRotateUnrotatedSymbol, bool NoScaleSymbol);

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
// point. godx, gody: the offsets used.
bool DgnExchangeFromPoints(const std::vector<std::string>& A, const TDgnOriginOffsets& Offsets,
                           const TDgnPointTransform& Transform, std::vector<std::string>& B, double& godx,
                           double& gody);

// One pass of the macro over an exchange file; no function runs
// BuildDgnTransformMacro with the route's options.
using TDgnMacroPass = std::function<void(const std::string& ExchangeFile, bool WritePass)>;

// The whole macro route: pass 1 into a temporary A, B made from A, pass 2
// from B; A and B are deleted. False, with the design untouched, when A
// was not written or a point could not be transformed. godx, gody: the
// offsets used (0 when none).
bool vmTransformDgnByMacro(const TDgnMacroOptions& Options, const TDgnOriginOffsets& Offsets,
                           const TDgnPointTransform& Transform, double& godx, double& gody,
                           const TDgnMacroPass& RunPass = {});
