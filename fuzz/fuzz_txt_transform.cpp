// The text transformer over any file: the test run and the rewrite agree,
// the rewrite keeps the line count, every line end, lines without pairs
// and every byte outside the rewritten numbers.
#include "fuzz/FuzzScratch.h"

#include "app/FileTransform.h"
#include "foundation/Encoding.h"
#include "foundation/Errors.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

// Lines as the transformer reads them, each with its own end: LF or
// CR LF ends a line, an empty text is one line without an end, a final
// line end starts none.
std::vector<std::pair<std::string, std::string>> SourceLines(const std::string& text)
{
    std::vector<std::pair<std::string, std::string>> lines;
    std::size_t pos = 0;
    while (true) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos) {
            if (pos < text.size() || lines.empty())
                lines.emplace_back(text.substr(pos), "");
            break;
        }
        std::size_t len = end - pos;
        const bool cr = len > 0 && text[end - 1] == '\r';
        if (cr)
            --len;
        lines.emplace_back(text.substr(pos, len), cr ? "\r\n" : "\n");
        pos = end + 1;
    }
    return lines;
}

// The line with each run of number characters collapsed to one mark.
std::string Skeleton(const std::string& line)
{
    std::string s;
    for (char c : line) {
        if (IsNumberChar(c)) {
            if (s.empty() || s.back() != '\x01')
                s += '\x01';
        } else {
            s += c;
        }
    }
    return s;
}

bool HasDigit(const std::string& line)
{
    return line.find_first_of("0123456789") != std::string::npos;
}

struct TCalls {
    long long count = 0;
    double firstX = 0, firstY = 0;
};

TFileTransformContext Context(TCalls& calls, std::uint8_t mode)
{
    TFileTransformContext ctx;
    if (mode & 1) {
        ctx.AcceptXMin = 100;
        ctx.AcceptXMax = 10000;
        ctx.AcceptYMin = -50;
        ctx.AcceptYMax = 5000;
    }
    const bool deg = (mode & 2) != 0;
    ctx.TransformPoint = [&calls](double xp, double yp, double& xw, double& yw) {
        if (calls.count++ == 0) {
            calls.firstX = xp;
            calls.firstY = yp;
        }
        xw = 0.5 - xp;
        yw = yp * 2 + 1;
        return true;
    };
    // The caller's routine never sets the flag: it stays as given.
    static bool degrees[] = {false, true};
    ctx.Degrees = &degrees[deg ? 1 : 0];
    return ctx;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const std::uint8_t mode = data[0];
    const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::string src = fuzz::Path("src.txt");
    const std::string dst = fuzz::Path("dst.txt");
    fuzz::Spit(src, bytes);
    fuzz::Remove(dst);

    TCalls testCalls;
    double testX = NAN, testY = NAN;
    TransformTxtReport(src, dst, true, testX, testY, Context(testCalls, mode));
    std::string probe;
    fuzz::Check(!fuzz::Slurp(dst, probe), "the test run wrote a file");
    fuzz::Check(testCalls.count == 0, "the test run transformed a point");

    TCalls calls;
    double x = 0, y = 0;
    const TFileTransformContext ctx = Context(calls, mode);
    const TFileReport report = TransformTxtReport(src, dst, false, x, y, ctx);
    fuzz::Check(x == 0 && y == 0, "the rewrite changed the test values");
    fuzz::Check(report.TransformedPoints == calls.count, "the report differs from the pairs transformed");
    std::string out;
    const bool written = fuzz::Slurp(dst, out);
    // A file with no pair transformed is not written: it stays as it was.
    fuzz::Check(written == (calls.count > 0), "written, yet no pair transformed, or the reverse");
    if (!written)
        out = bytes;

    // The test run finds the pair the rewrite transforms first.
    if (std::isnan(testX)) {
        fuzz::Check(calls.count == 0, "a pair transformed that the test run missed");
    } else {
        fuzz::Check(calls.count > 0, "the test run found a pair the rewrite left");
        fuzz::Check(calls.firstX == testX && calls.firstY == testY, "test pair differs from the first pair");
    }

    const TTextEncoding enc = DetectTextEncoding(bytes);
    const bool utf16 = enc == TTextEncoding::Utf16LeBom || enc == TTextEncoding::Utf16BeBom;
    const std::string text = utf16 ? DecodeText(bytes) : bytes;
    const auto lines = SourceLines(text);
    TCalls lineCalls;
    const TFileTransformContext lineCtx = Context(lineCalls, mode);
    std::string expected;
    for (const auto& [line, end] : lines) {
        const std::string done = TransformTxtLine(line, lineCtx);
        if (!HasDigit(line))
            fuzz::Check(done == line, "a line without a number changed");
        fuzz::Check(Skeleton(done) == Skeleton(line), "a byte outside the numbers changed");
        expected += done;
        expected += end;  // every line keeps its own end
    }
    const std::string got = utf16 ? DecodeText(out) : out;
    fuzz::Check(SourceLines(got).size() == lines.size(), "the line count changed");
    fuzz::Check(got == expected, "the file differs from its lines transformed one by one");
    fuzz::Check(lineCalls.count == calls.count, "the file and its lines transformed different pairs");
    return 0;
}
