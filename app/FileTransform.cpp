// The text transformer, the choice of transformer by a file's kind and
// the backup copy.
#include "app/FileTransform.h"

#include "app/TextLines.h"
#include "foundation/Funkcje.h"
#include "foundation/MyUtls.h"
#include "foundation/NvLang.h"

#include <algorithm>
#include <filesystem>
#include <memory>

namespace {

constexpr int kProgressEvery = 8192;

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
    return noRange || (lo < v && v < hi);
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

enum class TLineKind { Plain, CommaSeparated, SemicolonSeparated };

// Hands the complete pairs of a prepared line (separators already turned
// into blanks, one blank appended) to onPair in line order, without
// keeping them: a pair's tokens all stand after the previous pair's.
// Stops when onPair returns false.
template <class TOnPair>
void FindPairs(const std::string& work, bool integerMode, const TFileTransformContext& ctx, TOnPair&& onPair)
{
    const bool noRange = ctx.AcceptXMin == 0 && ctx.AcceptXMax == 0 && ctx.AcceptYMin == 0 &&
                         ctx.AcceptYMax == 0;
    TPair current;
    bool xWaits = false;
    std::size_t start = 0;
    bool inToken = false;
    for (std::size_t i = 0; i < work.size(); ++i) {
        if (IsNumberChar(work[i])) {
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
        double v = StrToFloatTolerant(token);
        bool numberLike = integerMode || token.find_first_of(",.") != std::string::npos;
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

TLineKind PrepareLine(const std::string& line, std::string& work, bool& integerMode)
{
    bool hasDot = line.find('.') != std::string::npos;
    bool hasComma = line.find(',') != std::string::npos;
    bool hasSemicolon = line.find(';') != std::string::npos;
    TLineKind kind = TLineKind::Plain;
    work = line;
    if (line.find(' ') == std::string::npos) {
        if (!hasSemicolon && hasComma && hasDot) {
            kind = TLineKind::CommaSeparated;
            std::replace(work.begin(), work.end(), ',', ' ');
        } else if (hasSemicolon && (hasComma != hasDot)) {
            kind = TLineKind::SemicolonSeparated;
            std::replace(work.begin(), work.end(), ';', ' ');
        }
    }
    // Only a comma followed by a number character can be a decimal comma.
    bool decimalComma = false;
    for (std::size_t i = 0; i + 1 < work.size() && !decimalComma; ++i)
        decimalComma = work[i] == ',' && IsNumberChar(work[i + 1]);
    integerMode = !hasDot && !decimalComma;
    work += ' ';
    return kind;
}

std::string FormatValue(double value, int decimals, bool comma)
{
    std::string text = FloatToStrNoNegZero(value, decimals);
    if (comma)
        std::replace(text.begin(), text.end(), '.', ',');
    return text;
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
TRebuild RebuildLine(const std::string& work, bool integerMode, TLineKind kind,
                     const TFileTransformContext& ctx, std::string& out)
{
    out.clear();
    out.reserve(work.size() + 16);
    std::size_t i = 0;
    bool any = false, failed = false;
    auto put = [&](const TPairValue& v, double value, int decimals) {
        out.append(work, i, v.first - i);
        out += FormatValue(value, decimals, v.comma);
        i = v.last + 1;
    };
    FindPairs(work, integerMode, ctx, [&](const TPair& p) {
        any = true;
        double xw = 0, yw = 0;
        if (!ctx.TransformPoint(p.x.value, p.y.value, xw, yw)) {
            failed = true;
            return false;
        }
        bool deg = ctx.ToDeg && ctx.ToDeg();
        if (p.x.first < p.y.first) {
            put(p.x, xw, deg ? 8 : p.x.decimals);
            put(p.y, yw, deg ? 8 : p.y.decimals);
        } else {
            put(p.y, yw, deg ? 8 : p.y.decimals);
            put(p.x, xw, deg ? 8 : p.x.decimals);
        }
        return true;
    });
    if (failed)
        return TRebuild::Failed;
    if (!any)
        return TRebuild::NoPair;
    out.append(work, i, std::string::npos);
    out.pop_back();  // the appended blank
    if (kind == TLineKind::CommaSeparated)
        std::replace(out.begin(), out.end(), ' ', ',');
    else if (kind == TLineKind::SemicolonSeparated)
        std::replace(out.begin(), out.end(), ' ', ';');
    return TRebuild::Rebuilt;
}

}  // namespace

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

std::string PointNotTransformedInLineText(long long line)
{
    return FormatMessageText(GetTranslatedMessage("msgPointNotTransformedInLine",
                                                  "Nie można przetransformować punktu w wierszu %s"),
                             {std::to_string(line)});
}

std::string TransformTxtLine(const std::string& line, const TFileTransformContext& ctx)
{
    std::string work, out;
    bool integerMode = false;
    TLineKind kind = PrepareLine(line, work, integerMode);
    switch (RebuildLine(work, integerMode, kind, ctx, out)) {
    case TRebuild::Rebuilt:
        return out;
    case TRebuild::Failed:
        throw EPointNotTransformed(PointNotTransformedText(), 1);
    default:
        return line;
    }
}

void TransformTxtReport(const std::string& srcPath, const std::string& dstPath, bool onlyTest,
                        double& testX, double& testY, const TFileTransformContext& ctx)
{
    TLineReader reader(srcPath);
    std::unique_ptr<TLineWriter> writer;
    if (!onlyTest)
        writer = std::make_unique<TLineWriter>(dstPath, reader.Encoding());
    std::string line, work, out;
    while (reader.Next(line)) {
        if (ctx.OnProgress && reader.LineNumber() % kProgressEvery == 0)
            ctx.OnProgress(reader.Done());
        bool integerMode = false;
        TLineKind kind = PrepareLine(line, work, integerMode);
        if (onlyTest) {
            bool found = false;
            FindPairs(work, integerMode, ctx, [&](const TPair& p) {
                testX = p.x.value;
                testY = p.y.value;
                found = true;
                return false;
            });
            if (found)
                return;
            continue;
        }
        switch (RebuildLine(work, integerMode, kind, ctx, out)) {
        case TRebuild::Rebuilt:
            writer->Line(out, reader.End());
            break;
        case TRebuild::NoPair:
            writer->Line(line, reader.End());
            break;
        case TRebuild::Failed:
            throw EPointNotTransformed(PointNotTransformedInFileText(srcPath, reader.LineNumber()),
                                       reader.LineNumber());
        }
    }
    if (writer)
        writer->Commit();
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

TDxfReport TransformFileByKind(const std::string& srcPath, const std::string& dstPath,
                               const TFileTransformContext& ctx)
{
    double x = 0, y = 0;
    if (IsDxfPath(srcPath))
        return TransformDXF(srcPath, dstPath, false, x, y, ctx);
    TransformTxtReport(srcPath, dstPath, false, x, y, ctx);
    return {};
}

std::string BackupFile(const std::string& path)
{
    namespace fs = std::filesystem;
    for (int n = 1; n < 10000; ++n) {
        const std::string name = n == 1 ? path + ".bak" : path + "." + std::to_string(n) + ".bak";
        std::error_code ec;
        // Never over an existing file: the copy is made only under a new name.
        if (fs::copy_file(path, name, fs::copy_options::none, ec))
            return name;
        if (ec != std::errc::file_exists)
            break;
    }
    throw EDorvikError(FormatMessageText(
        GetTranslatedMessage("msgCannotCopyFile", "Nie można utworzyć kopii %s"), {path + ".bak"}));
}
