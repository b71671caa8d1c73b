// The text transformer, the choice of transformer by a file's kind and
// the backup copy.
#include "app/FileTransform.h"

#include "app/BlockPipeline.h"
#include "app/TextLines.h"
#include "engine/PointTransform.h"
#include "engine/Transform.h"
#include "foundation/FastNumbers.h"
#include "foundation/Funkcje.h"
#include "foundation/MyUtls.h"
#include "foundation/NvLang.h"
#include "foundation/SafeFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

namespace {

// One value of a pair: its number and where its token stands in the line.
struct TPairValue {
    double value = 0;
    int decimals = 0;
    bool comma = false;
    std::size_t first = 0, last = 0;
};

struct TPair {
    TPairValue x, y;
};

bool InRange(double v, double lo, double hi, bool noRange)
{
    return WithinCoordinateBound(v) && (noRange || (lo < v && v < hi));
}

void StoreToken(TPairValue& target, std::string token, double v, std::size_t first, std::size_t last)
{
    target.comma = token.find(',') != std::string::npos;
    std::replace(token.begin(), token.end(), ',', '.');
    std::size_t dot = token.find('.');
    target.decimals = dot == std::string::npos ? 0 : static_cast<int>(token.size() - (dot + 1));
    target.value = v;
    target.first = first;
    target.last = last;
}

// How a line's numbers are read: whether its commas only separate values,
// and whether bare integers count as numbers.
struct TLineKind {
    bool commaSeparated = false;
    bool integerMode = false;
    bool IsNumberChar(char c) const { return ::IsNumberChar(c) && !(commaSeparated && c == ','); }
};

// Hands the complete pairs of a prepared line (one blank appended) to
// onPair in line order, without keeping them: a pair's tokens all stand
// after the previous pair's. Stops when onPair returns false.
template <class TOnPair>
void FindPairs(const std::string& work, TLineKind kind, bool fast, const TFileTransformContext& ctx,
               TOnPair&& onPair)
{
    const bool noRange = ctx.AcceptXMin == 0 && ctx.AcceptXMax == 0 && ctx.AcceptYMin == 0 &&
                         ctx.AcceptYMax == 0;
    TPair current;
    bool xWaits = false;
    std::size_t start = 0;
    bool inToken = false;
    for (std::size_t i = 0; i < work.size(); ++i) {
        if (kind.IsNumberChar(work[i])) {
            if (!inToken) {
                inToken = true;
                start = i;
            }
            continue;
        }
        if (!inToken)
            continue;
        inToken = false;
        // Commas that end a token separate it from what follows.
        std::size_t end = i;
        while (end > start && work[end - 1] == ',')
            --end;
        if (end == start)
            continue;
        std::string token = work.substr(start, end - start);
        double v = fast ? StrToFloatTolerantFast(token) : StrToFloatTolerant(token);
        bool numberLike = kind.integerMode || token.find_first_of(",.") != std::string::npos;
        if (!numberLike)
            continue;
        if (InRange(v, ctx.AcceptXMin, ctx.AcceptXMax, noRange) && !xWaits) {
            StoreToken(current.x, token, v, start, end - 1);
            if (current.y.value != 0) {
                if (!onPair(current))
                    return;
                current = TPair();
                xWaits = false;
            } else {
                xWaits = true;
            }
        } else if (InRange(v, ctx.AcceptYMin, ctx.AcceptYMax, noRange)) {
            StoreToken(current.y, token, v, start, end - 1);
            if (current.x.value != 0) {
                if (!onPair(current))
                    return;
                current = TPair();
            }
            xWaits = false;
        }
    }
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

// The line's separators and numbers, read outside its quoted fields (a
// double quote at the line's start or after a separator or blank, up to
// the quote that closes it),
// so that what a text field holds never changes how the coordinates are
// read. Values separated by blanks, tabs or semicolons may have decimal
// commas ("560,45 7500,10"); otherwise a line whose numbers have decimal
// points is comma-separated. A point or comma counts as decimal only
// beside digits ("ul. Długa" is text).
TLineKind KindOfLine(std::string_view line)
{
    bool decimalPoint = false, decimalComma = false, blankSeparated = false;
    bool fieldStart = true, quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c == '"') {
                if (i + 1 < line.size() && line[i + 1] == '"')
                    ++i;  // a doubled quote inside the field
                else
                    quoted = false;
            }
            continue;
        }
        if (c == '"' && fieldStart) {
            quoted = true;
            continue;
        }
        if (c == '.' && ((i > 0 && IsDigit(line[i - 1])) || (i + 1 < line.size() && IsDigit(line[i + 1]))))
            decimalPoint = true;
        // Only a comma followed by a number character can be a decimal comma.
        if (c == ',' && i + 1 < line.size() && ::IsNumberChar(line[i + 1]))
            decimalComma = true;
        if ((IsBlank(c) || c == ';') && i > 0 && ::IsNumberChar(line[i - 1])) {
            std::size_t j = i;
            while (j < line.size() && (IsBlank(line[j]) || line[j] == ';'))
                ++j;
            if (j < line.size() && ::IsNumberChar(line[j]))
                blankSeparated = true;
        }
        fieldStart = c == ',' || c == ';' || IsBlank(c);
    }
    TLineKind kind;
    kind.commaSeparated = decimalPoint && !blankSeparated;
    // Bare integers are numbers in a line whose numbers have no decimals.
    kind.integerMode = !decimalPoint && !(decimalComma && !kind.commaSeparated);
    return kind;
}

TLineKind PrepareLine(const std::string& line, std::string& work)
{
    work = line;
    work += ' ';
    return KindOfLine(line);
}

void AppendValue(std::string& out, double value, int decimals, bool comma, bool fast)
{
    const std::size_t at = out.size();
    if (fast)
        AppendFloatNoNegZero(out, value, decimals);
    else
        out += FloatToStrNoNegZero(value, decimals);
    if (comma)
        std::replace(out.begin() + static_cast<std::ptrdiff_t>(at), out.end(), '.', ',');
}

// One thread's point routine for the lines: decimalsX and decimalsY come
// in as the tokens have them and go out as the texts take them.
class TLinePoints {
public:
    virtual ~TLinePoints() = default;
    virtual bool Point(double xp, double yp, int& decimalsX, int& decimalsY, double& xw, double& yw) = 0;
};

// The caller's routine of a context without a transformation.
class TRoutinePoints : public TLinePoints {
public:
    explicit TRoutinePoints(const TFileTransformContext& ctx) : ctx_(ctx) {}
    bool Point(double xp, double yp, int& decimalsX, int& decimalsY, double& xw, double& yw) override
    {
        xw = yw = 0;
        if (!ctx_.TransformPoint(xp, yp, xw, yw))
            return false;
        if (ctx_.Degrees && *ctx_.Degrees)
            decimalsX = decimalsY = 8;
        return true;
    }

private:
    const TFileTransformContext& ctx_;
};

// The point routine on one thread: a point given in degrees sets the
// context's flag, and from then on the texts take 8 decimals. Without a
// worker (its PROJ operation could not be made) no point is transformed.
class TOneWorkerPoints : public TLinePoints {
public:
    TOneWorkerPoints(const TFileTransformContext& ctx, TPointWorker* worker)
        : worker_(worker), flag_(ctx.Degrees), degrees_(ctx.Degrees && *ctx.Degrees)
    {
    }
    bool Point(double xp, double yp, int& decimalsX, int& decimalsY, double& xw, double& yw) override
    {
        xw = yw = 0;
        if (worker_ == nullptr || !worker_->Transform(xp, yp, xw, yw) || !std::isfinite(xw) ||
            !std::isfinite(yw))
            return false;
        if (worker_->ResultInDegrees()) {
            degrees_ = true;
            if (flag_)
                *flag_ = true;
        }
        if (degrees_)
            decimalsX = decimalsY = 8;
        return true;
    }

private:
    TPointWorker* worker_;
    bool* flag_;
    bool degrees_;
};

// The same with a worker of its own.
class TOwnWorkerPoints : public TOneWorkerPoints {
public:
    TOwnWorkerPoints(const TFileTransformContext& ctx, std::unique_ptr<TPointWorker> worker)
        : TOneWorkerPoints(ctx, worker.get()), own_(std::move(worker))
    {
    }

private:
    std::unique_ptr<TPointWorker> own_;
};

// A worker of a transformation whose points never come out in degrees:
// the double path wherever the texts stay the same.
class TWorkerPoints : public TLinePoints {
public:
    TWorkerPoints(std::shared_ptr<const TPointTransform> t, bool degrees)
        : worker_(std::move(t)), degrees_(degrees)
    {
    }
    bool Point(double xp, double yp, int& decimalsX, int& decimalsY, double& xw, double& yw) override
    {
        if (degrees_)
            decimalsX = decimalsY = 8;
        return worker_.TransformForText(xp, yp, decimalsX, decimalsY, xw, yw) && std::isfinite(xw) &&
               std::isfinite(yw);
    }

private:
    TPointWorker worker_;
    bool degrees_;
};

TPointWorker* CurrentWorkerOrNone()
{
    try {
        return CurrentPointWorker();
    } catch (const std::exception&) {
        return nullptr;
    }
}

std::unique_ptr<TPointWorker> WorkerOrNone(const std::shared_ptr<const TPointTransform>& t)
{
    try {
        return std::make_unique<TPointWorker>(t);
    } catch (const std::exception&) {
        return nullptr;
    }
}

enum class TRebuild { NoPair, Rebuilt, Failed };

}  // namespace

std::string PointNotTransformedInFileText(const std::string& path, long long line)
{
    return FormatMessageText(GetTranslatedMessage("msgPointNotTransformedInFile",
                                                  "Nie można przetransformować punktu w pliku %s, w wierszu %s"),
                             {path, std::to_string(line)});
}

namespace {

// The prepared line with its pairs transformed, built as the pairs are
// found (out is undefined unless the line was rebuilt).
TRebuild RebuildLine(const std::string& work, TLineKind kind, bool fast, const TFileTransformContext& ctx,
                     TLinePoints& points, std::string& out, long long& pairs)
{
    out.clear();
    out.reserve(work.size() + 16);
    std::size_t i = 0;
    bool any = false, failed = false;
    auto put = [&](const TPairValue& v, double value, int decimals) {
        out.append(work, i, v.first - i);
        AppendValue(out, value, decimals, v.comma, fast);
        i = v.last + 1;
    };
    FindPairs(work, kind, fast, ctx, [&](const TPair& p) {
        any = true;
        double xw = 0, yw = 0;
        int dx = p.x.decimals, dy = p.y.decimals;
        if (!points.Point(p.x.value, p.y.value, dx, dy, xw, yw)) {
            failed = true;
            return false;
        }
        if (p.x.first < p.y.first) {
            put(p.x, xw, dx);
            put(p.y, yw, dy);
        } else {
            put(p.y, yw, dy);
            put(p.x, xw, dx);
        }
        ++pairs;
        return true;
    });
    if (failed)
        return TRebuild::Failed;
    if (!any)
        return TRebuild::NoPair;
    out.append(work, i, std::string::npos);
    out.pop_back();  // the appended blank
    return TRebuild::Rebuilt;
}

// The output of a block, written in place into text[0, used): room is made
// before each piece; the text only grows, so it is not cleared again when
// the next block is written.
class TBlockOut {
public:
    TBlockOut(std::string& text, std::size_t& used) : text_(text), used_(used) { used_ = 0; }
    TBlockOut(const TBlockOut&) = delete;
    TBlockOut& operator=(const TBlockOut&) = delete;

    // At least n bytes to write at the returned place; Used() then says
    // where the writing ended.
    char* Room(std::size_t n)
    {
        if (text_.size() - used_ < n)
            text_.resize(std::max({2 * text_.size(), used_ + n, std::size_t(1) << 16}));
        return text_.data() + used_;
    }
    void Used(const char* end) { used_ = static_cast<std::size_t>(end - text_.data()); }
    void Append(std::string_view bytes)
    {
        char* p = Room(bytes.size());
        std::memcpy(p, bytes.data(), bytes.size());
        Used(p + bytes.size());
    }

private:
    std::string& text_;
    std::size_t& used_;
};

// Bytes of [from, to) copied to p; the pieces between numbers are short.
char* CopyShort(char* p, const char* from, const char* to)
{
    while (from != to)
        *p++ = *from++;
    return p;
}

// A number token of the plain shape ("-", digits, a point and digits,
// then a blank or the line's end) at p: its end, value and decimals;
// nullptr when there is none or the short path cannot read it exactly.
const char* PlainToken(const char* p, const char* end, double& value, int& decimals)
{
    const char* const stop = ScanPointDecimal(p, end, value, decimals);
    return stop && (stop == end || IsBlank(*stop)) ? stop : nullptr;
}

const char* SkipBlanks(const char* p, const char* end)
{
    while (p != end && IsBlank(*p))
        ++p;
    return p;
}

// Blanks, a plain X, blanks, a plain Y, blanks: the pair the general scan
// finds in such a line, written in place of its tokens. NoPair, nothing
// written, when the line is of another shape; the general code then
// decides.
TRebuild PlainLine(std::string_view line, const TFileTransformContext& ctx, bool noRange,
                   TLinePoints& points, TBlockOut& out)
{
    const char* const begin = line.data();
    const char* const end = begin + line.size();
    double x = 0, y = 0;
    int dx = 0, dy = 0;
    const char* const x0 = SkipBlanks(begin, end);
    const char* const x1 = PlainToken(x0, end, x, dx);
    if (!x1)
        return TRebuild::NoPair;
    const char* const y0 = SkipBlanks(x1, end);
    const char* const y1 = y0 > x1 ? PlainToken(y0, end, y, dy) : nullptr;
    if (!y1 || SkipBlanks(y1, end) != end || x == 0 || y == 0)
        return TRebuild::NoPair;
    if (!InRange(x, ctx.AcceptXMin, ctx.AcceptXMax, noRange) ||
        !InRange(y, ctx.AcceptYMin, ctx.AcceptYMax, noRange))
        return TRebuild::NoPair;
    double xw = 0, yw = 0;
    if (!points.Point(x, y, dx, dy, xw, yw))
        return TRebuild::Failed;
    char* p = out.Room(line.size() + 2 * kShortTextRoom);
    char* q = CopyShort(p, begin, x0);
    q = WriteFloatNoNegZero(q, xw, dx);
    if (q) {
        q = CopyShort(q, x1, y0);
        q = WriteFloatNoNegZero(q, yw, dy);
    }
    if (!q) {
        // A value the short path leaves to the reference routine.
        out.Used(p);
        out.Append(std::string_view(begin, static_cast<std::size_t>(x0 - begin)));
        out.Append(FloatToStrNoNegZero(xw, dx));
        out.Append(std::string_view(x1, static_cast<std::size_t>(y0 - x1)));
        out.Append(FloatToStrNoNegZero(yw, dy));
        p = out.Room(static_cast<std::size_t>(end - y1));
        q = p;
    }
    out.Used(CopyShort(q, y1, end));
    return TRebuild::Rebuilt;
}

// Whole lines of a text file, and what they became: In[0, InSize) and
// Out[0, OutSize) (the strings keep their size from block to block).
struct TFileBlock {
    std::string In, Out;
    std::size_t InSize = 0, OutSize = 0;
    double Done = 0;       // the part of the file read once In was
    long long Lines = 0;   // lines in In
    long long Failed = 0;  // the block's first failing line (from 1), 0 for none
    long long Pairs = 0;   // pairs transformed
    std::exception_ptr Error;
};

// The lines of a block with their pairs transformed, each with its own
// end; stops at the block's first failing line.
void TransformBlock(TFileBlock& b, const TFileTransformContext& ctx, TLinePoints& points)
{
    const bool noRange = ctx.AcceptXMin == 0 && ctx.AcceptXMax == 0 && ctx.AcceptYMin == 0 &&
                         ctx.AcceptYMax == 0;
    std::string line, work, rebuilt;
    const std::string_view in(b.In.data(), b.InSize);
    TBlockOut out(b.Out, b.OutSize);
    std::size_t pos = 0;
    while (pos < in.size()) {
        const char* nl = static_cast<const char*>(std::memchr(in.data() + pos, '\n', in.size() - pos));
        const std::size_t next = nl ? static_cast<std::size_t>(nl - in.data()) + 1 : in.size();
        std::size_t len = next - pos;
        if (nl) {
            --len;
            if (len > 0 && in[pos + len - 1] == '\r')
                --len;
        }
        const std::string_view text = in.substr(pos, len);
        ++b.Lines;
        TRebuild r = PlainLine(text, ctx, noRange, points, out);
        if (r == TRebuild::NoPair) {
            line.assign(text);
            const TLineKind kind = PrepareLine(line, work);
            r = RebuildLine(work, kind, true, ctx, points, rebuilt, b.Pairs);
            out.Append(r == TRebuild::Rebuilt ? std::string_view(rebuilt) : text);
        } else if (r == TRebuild::Rebuilt) {
            ++b.Pairs;
        }
        if (r == TRebuild::Failed) {
            b.Failed = b.Lines;
            return;
        }
        char* p = out.Room(2);
        out.Used(CopyShort(p, in.data() + pos + len, in.data() + next));
        pos = next;
    }
}

// The first complete pair of a file, untransformed.
void FindTestPair(TBlockReader& reader, const TFileTransformContext& ctx, double& testX, double& testY)
{
    std::string block, line, work;
    while (reader.Next(block)) {
        std::size_t pos = 0;
        while (pos < block.size()) {
            std::size_t next = block.find('\n', pos);
            next = next == std::string::npos ? block.size() : next + 1;
            std::size_t len = next - pos;
            if (block[next - 1] == '\n') {
                --len;
                if (len > 0 && block[pos + len - 1] == '\r')
                    --len;
            }
            line.assign(block, pos, len);
            pos = next;
            const TLineKind kind = PrepareLine(line, work);
            bool found = false;
            FindPairs(work, kind, true, ctx, [&](const TPair& p) {
                testX = p.x.value;
                testY = p.y.value;
                found = true;
                return false;
            });
            if (found)
                return;
        }
    }
}

// The point routines of a run's workers; as many as the run has threads.
std::vector<std::unique_ptr<TLinePoints>> RunPoints(const TFileTransformContext& ctx, long long bytes)
{
    std::vector<std::unique_ptr<TLinePoints>> points;
    const int threads = FileThreads(ctx.Threads, bytes, static_cast<long long>(ctx.BlockBytes));
    if (ctx.Transform) {
        if (!ctx.Transform->CanGiveDegrees()) {
            const bool degrees = ctx.Degrees && *ctx.Degrees;
            const int n = ctx.Transform->SharedByThreads() ? threads : 1;
            try {
                for (int i = 0; i < n; ++i)
                    points.push_back(std::make_unique<TWorkerPoints>(ctx.Transform, degrees));
                return points;
            } catch (const std::exception&) {
                points.clear();
            }
        }
        points.push_back(std::make_unique<TOwnWorkerPoints>(ctx, WorkerOrNone(ctx.Transform)));
        return points;
    }
    const int n = ctx.TransformPointIsThreadSafe ? threads : 1;
    for (int i = 0; i < n; ++i)
        points.push_back(std::make_unique<TRoutinePoints>(ctx));
    return points;
}

}  // namespace

bool InAcceptRanges(const TFileTransformContext& ctx, double x, double y)
{
    const bool noRange = ctx.AcceptXMin == 0 && ctx.AcceptXMax == 0 && ctx.AcceptYMin == 0 &&
                         ctx.AcceptYMax == 0;
    return InRange(x, ctx.AcceptXMin, ctx.AcceptXMax, noRange) && InRange(y, ctx.AcceptYMin, ctx.AcceptYMax, noRange);
}

bool IsNumberChar(char ch)
{
    return ch == ',' || ch == '-' || ch == '.' || ch == '/' || (ch >= '0' && ch <= '9');
}

bool CanTransformAsTxt(const std::string& fileName)
{
    std::size_t slash = fileName.find_last_of('/');
    std::string base = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
    std::size_t dot = base.find_last_of('.');
    std::string ext = dot == std::string::npos ? std::string() : base.substr(dot + 1);
    for (char& c : ext)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    // A name without extension probes "." and is refused too.
    std::string probe = ext.empty() ? "." : "." + ext + ".";
    return std::string(".DGN.RDL.DWG.DXB.SHX.").find(probe) == std::string::npos;
}

std::string PointNotTransformedText()
{
    return GetTranslatedMessage("msgPointNotTransformed", "Nie można przetransformować punktu");
}

std::string NoCoordinatesInRangeText()
{
    return GetTranslatedMessage("msgNoCoordinatesInRange",
                                "Nie znaleziono współrzędnych w zakresie układu źródłowego");
}

std::string NoCoordinatesInRangeInFileText(const std::string& path)
{
    return FormatMessageText(GetTranslatedMessage("msgNoCoordinatesInRangeInFile",
                                                  "Nie znaleziono współrzędnych w zakresie układu "
                                                  "źródłowego w pliku %s"),
                             {path});
}

std::string PointNotTransformedInLineText(long long line)
{
    return FormatMessageText(GetTranslatedMessage("msgPointNotTransformedInLine",
                                                  "Nie można przetransformować punktu w wierszu %s"),
                             {std::to_string(line)});
}

std::string TransformTxtLine(const std::string& line, const TFileTransformContext& ctx)
{
    std::string work, out;
    const TLineKind kind = PrepareLine(line, work);
    // The current transformation's points go through the point routine's
    // worker, any other through a worker of their own.
    std::unique_ptr<TLinePoints> points;
    if (!ctx.Transform)
        points = std::make_unique<TRoutinePoints>(ctx);
    else if (ctx.Transform == CurrentTransformation())
        points = std::make_unique<TOneWorkerPoints>(ctx, CurrentWorkerOrNone());
    else
        points = std::make_unique<TOwnWorkerPoints>(ctx, WorkerOrNone(ctx.Transform));
    long long pairs = 0;
    switch (RebuildLine(work, kind, false, ctx, *points, out, pairs)) {
    case TRebuild::Rebuilt:
        return out;
    case TRebuild::Failed:
        throw EPointNotTransformed(PointNotTransformedText(), 1);
    default:
        return line;
    }
}

TFileReport TransformTxtReport(const std::string& srcPath, const std::string& dstPath, bool onlyTest,
                               double& testX, double& testY, const TFileTransformContext& ctx)
{
    TBlockReader reader(srcPath, ctx.BlockBytes);
    TFileReport report;
    if (onlyTest) {
        FindTestPair(reader, ctx, testX, testY);
        return report;
    }
    TLineWriter writer(dstPath, reader.Encoding());
    const std::vector<std::unique_ptr<TLinePoints>> points = RunPoints(ctx, reader.Size());
    long long lines = 0;
    TOrderedBlocks<TFileBlock> blocks(
        static_cast<int>(points.size()),
        [&](int worker, TFileBlock& b) { TransformBlock(b, ctx, *points[static_cast<std::size_t>(worker)]); },
        [&](TFileBlock& b) {
            // Blocks come in file order: the first failing block holds the
            // file's first failing line.
            if (b.Failed > 0) {
                const long long line = lines + b.Failed;
                throw EPointNotTransformed(PointNotTransformedInFileText(srcPath, line), line);
            }
            lines += b.Lines;
            report.TransformedPoints += b.Pairs;
            writer.Line(std::string_view(b.Out.data(), b.OutSize), std::string_view());
            if (ctx.OnProgress)
                ctx.OnProgress(b.Done);
        });
    while (true) {
        TFileBlock& b = blocks.Free();
        b.OutSize = 0;
        b.Lines = b.Failed = b.Pairs = 0;
        if (!reader.Next(b.In, b.InSize))
            break;
        b.Done = reader.Done();
        blocks.Submit();
    }
    blocks.Finish();
    // Nothing to take for a result: the destination is not written.
    if (report.TransformedPoints > 0)
        writer.Commit();
    return report;
}

bool IsDxfPath(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    const std::size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || path.size() - dot != 4)
        return false;
    std::string ext = path.substr(dot + 1);
    for (char& c : ext)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return ext == "DXF";
}

TFileReport TransformFileByKind(const std::string& srcPath, const std::string& dstPath,
                               const TFileTransformContext& ctx)
{
    double x = 0, y = 0;
    const TFileReport report = IsDxfPath(srcPath) ? TransformDXF(srcPath, dstPath, false, x, y, ctx)
                                                  : TransformTxtReport(srcPath, dstPath, false, x, y, ctx);
    if (report.TransformedPoints == 0)
        throw EDorvikError(NoCoordinatesInRangeInFileText(srcPath));
    return report;
}

std::string BackupFile(const std::string& path)
{
    for (int n = 1; n < 10000; ++n) {
        const std::string name = n == 1 ? path + ".bak" : path + "." + std::to_string(n) + ".bak";
        // Never over an existing file, and under its name only when complete.
        const TCopyResult copied = CopyFileAsNew(path, name);
        if (copied == TCopyResult::Copied)
            return name;
        if (copied == TCopyResult::Failed)
            break;
    }
    throw EDorvikError(FormatMessageText(
        GetTranslatedMessage("msgCannotCopyFile", "Nie można utworzyć kopii %s"), {path + ".bak"}));
}

bool RemoveBackupOfUnchanged(const std::string& path, const std::string& backup)
{
    std::string now, kept;
    if (backup.empty() || !ReadFileBytes(path, now) || !ReadFileBytes(backup, kept) || now != kept)
        return false;
    std::error_code ec;
    return std::filesystem::remove(backup, ec);
}
