// The DXF transformer over any file: a refused file writes nothing, the
// test run and the rewrite agree, and the rewrite keeps every line but a
// dangling last one.
#include "fuzz/FuzzScratch.h"

#include "app/FileTransform.h"
#include "foundation/Encoding.h"
#include "foundation/Errors.h"

#include <cmath>
#include <cstdint>
#include <string>

namespace {

// Counts lines as pieces split by '\n': an empty text is one line, and a final '\n' ends a line
// without starting another. For example, "a\nb" and "a\nb\n" both give 2.
std::size_t LineCount(const std::string& text)
{
    if (text.empty())
        return 1;
    std::size_t n = 0;
    for (char c : text)
        n += c == '\n';
    return n + (text.back() == '\n' ? 0 : 1);
}

// Records how many times TransformPoint ran and the first point it was given, so the rewrite's
// first point can be compared with the point the test run reports.
struct TCalls {
    long long count = 0;
    double firstX = 0, firstY = 0;
};

TFileTransformContext Context(TCalls& calls, std::uint8_t mode)
{
    TFileTransformContext ctx;
    const bool rotate = (mode & 1) != 0;
    // The lambda holds calls by reference, so the TCalls must outlive every use of the context.
    // Because count is post-incremented, only the first call stores firstX and firstY. Every call
    // returns true.
    ctx.TransformPoint = [&calls, rotate](double xp, double yp, double& xw, double& yw) {
        if (calls.count++ == 0) {
            calls.firstX = xp;
            calls.firstY = yp;
        }
        // Mode bit 1 picks a rotation with a shift or a scale with a shift. For example, (10, 4)
        // maps to (7, -10) when rotating and to (19, 15) otherwise.
        xw = rotate ? yp + 3 : xp * 2 - 1;
        yw = rotate ? -xp : yp * 2 + 7;
        return true;
    };
    return ctx;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const std::uint8_t mode = data[0];
    const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::string src = fuzz::Path("src.dxf");
    const std::string dst = fuzz::Path("dst.dxf");
    fuzz::Spit(src, bytes);
    fuzz::Remove(dst);

    TCalls testCalls;
    // NaN stands for "no point found". The checks below use std::isnan to tell whether the test
    // run filled these in.
    double testX = NAN, testY = NAN;
    bool testRefused = false;
    try {
        TransformDXF(src, dst, true, testX, testY, Context(testCalls, mode));
    } catch (const EDorvikError&) {
        testRefused = true;
    }
    std::string out;
    // A test run, called with true, must leave dst absent and must not call TransformPoint at all.
    fuzz::Check(!fuzz::Slurp(dst, out), "the test run wrote a file");
    fuzz::Check(testCalls.count == 0, "the test run transformed a point");

    TCalls calls;
    double x = 0, y = 0;
    bool refused = false;
    TFileReport report;
    try {
        report = TransformDXF(src, dst, false, x, y, Context(calls, mode));
    } catch (const EDorvikError&) {
        refused = true;
    }
    const bool written = fuzz::Slurp(dst, out);
    // The test run reads a part of what the rewrite reads.
    if (testRefused)
        fuzz::Check(refused, "the test run refused a file the rewrite took");
    // Once the rewrite has refused a file, the only remaining rule is that no destination exists.
    if (refused) {
        fuzz::Check(!written, "a refused file left a destination");
        return 0;
    }
    fuzz::Check(x == 0 && y == 0, "the rewrite changed the test values");
    // If the test run found no point, the rewrite must transform none. Otherwise the rewrite's
    // first point must equal the test point exactly.
    if (std::isnan(testX)) {
        fuzz::Check(calls.count == 0, "a point transformed that the test run missed");
    } else {
        fuzz::Check(calls.count > 0, "the test run found a point the rewrite left");
        fuzz::Check(calls.firstX == testX && calls.firstY == testY, "test point differs from the first point");
    }
    // Only a file with no point in the ranges transformed is left unwritten.
    fuzz::Check(written == (report.TransformedPoints > 0), "written, yet no point in range, or the reverse");
    // Only points inside the ranges are reported, so the report can count fewer points than
    // calls.count.
    fuzz::Check(report.TransformedPoints <= calls.count, "points counted that were not transformed");
    if (!written)
        return 0;
    // For UTF-16 files with a BOM, lines are counted on the decoded text rather than on the raw
    // bytes.
    const TTextEncoding enc = DetectTextEncoding(bytes);
    const bool utf16 = enc == TTextEncoding::Utf16LeBom || enc == TTextEncoding::Utf16BeBom;
    const std::size_t in = LineCount(utf16 ? DecodeText(bytes) : bytes);
    const std::size_t got = LineCount(utf16 ? DecodeText(out) : out);
    // The rewrite may drop one line but never add one. For example, in = 5 allows got to be 4 or
    // 5.
    fuzz::Check(got <= in && got + 1 >= in, "the rewrite lost or added lines");
    return 0;
}
