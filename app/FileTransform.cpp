#include "app/FileTransform.h"

#include "foundation/Encoding.h"
#include "foundation/Errors.h"
#include "foundation/Funkcje.h"
#include "foundation/MyUtls.h"
#include "foundation/NvLang.h"
#include "foundation/SafeFile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <memory>
#include <vector>

namespace {

constexpr int kProgressEvery = 8192;
constexpr std::size_t kFlushAt = 1 << 16;

[[noreturn]] void RaiseFileError(const char* key, const char* polish, const std::string& path)
{
    throw EDorvikError(FormatMessageText(GetTranslatedMessage(key, polish), {path}));
}

// Lines of a file as bytes, without their LF or CR LF. An empty file
// gives one empty line; a final line end does not start another line.
class TLineReader {
public:
    explicit TLineReader(const std::string& path) : path_(path)
    {
        file_ = std::fopen(path.c_str(), "rb");
        if (!file_)
            throw EDorvikError(CannotReadFileText(path));
        // Text in UTF-16 is decoded whole and read from memory.
        char bom[2] = {0, 0};
        std::size_t n = std::fread(bom, 1, 2, file_);
        if (n == 2 && ((bom[0] == '\xFF' && bom[1] == '\xFE') || (bom[0] == '\xFE' && bom[1] == '\xFF'))) {
            std::string bytes(bom, 2);
            char buf[1 << 16];
            while ((n = std::fread(buf, 1, sizeof buf, file_)) > 0)
                bytes.append(buf, n);
            CheckError();
            encoding_ = DetectTextEncoding(bytes);
            memory_ = DecodeText(bytes);
            inMemory_ = true;
        } else {
            std::rewind(file_);
        }
    }
    ~TLineReader()
    {
        if (file_)
            std::fclose(file_);
        std::free(buf_);
    }
    TLineReader(const TLineReader&) = delete;
    TLineReader& operator=(const TLineReader&) = delete;

    TTextEncoding Encoding() const { return encoding_; }

    // False once the file is exhausted (after at least one line).
    bool Next(std::string& line)
    {
        if (done_)
            return false;
        if (inMemory_)
            return NextFromMemory(line);
        ssize_t len = getline(&buf_, &cap_, file_);
        if (len < 0) {
            CheckError();
            done_ = true;
            if (lines_ > 0)
                return false;
            line.clear();
            ++lines_;
            return true;
        }
        std::size_t l = static_cast<std::size_t>(len);
        bool ended = l > 0 && buf_[l - 1] == '\n';
        if (ended) {
            --l;
            if (l > 0 && buf_[l - 1] == '\r')
                --l;
        }
        line.assign(buf_, l);
        ++lines_;
        if (!ended) {
            done_ = true;
        } else {
            int c = std::fgetc(file_);
            if (c == EOF) {
                CheckError();
                done_ = true;
            } else {
                std::ungetc(c, file_);
            }
        }
        return true;
    }

private:
    bool NextFromMemory(std::string& line)
    {
        std::size_t end = memory_.find('\n', pos_);
        if (end == std::string::npos) {
            line.assign(memory_, pos_, std::string::npos);
            done_ = true;
            if (line.empty() && lines_ > 0)
                return false;
        } else {
            std::size_t l = end - pos_;
            if (l > 0 && memory_[end - 1] == '\r')
                --l;
            line.assign(memory_, pos_, l);
            pos_ = end + 1;
            if (pos_ >= memory_.size())
                done_ = true;
        }
        ++lines_;
        return true;
    }

    void CheckError()
    {
        if (std::ferror(file_))
            throw EDorvikError(CannotReadFileText(path_));
    }

    std::string path_;
    std::FILE* file_ = nullptr;
    char* buf_ = nullptr;
    std::size_t cap_ = 0;
    bool done_ = false;
    long long lines_ = 0;
    bool inMemory_ = false;
    std::string memory_;
    std::size_t pos_ = 0;
    TTextEncoding encoding_ = TTextEncoding::Ansi;
};

// Lines written with CR LF through a new file renamed into place.
class TLineWriter {
public:
    TLineWriter(const std::string& path, TTextEncoding encoding)
        : path_(path), writer_(path), encoding_(encoding)
    {
        if (!writer_.IsOpen())
            throw EDorvikError(CannotWriteFileText(path));
        utf16_ = encoding == TTextEncoding::Utf16LeBom || encoding == TTextEncoding::Utf16BeBom;
    }
    void Line(const std::string& line)
    {
        if (!utf16_ && line.size() >= kFlushAt) {
            // A long line goes to the file without another copy.
            Flush();
            if (!writer_.Write(line))
                throw EDorvikError(CannotWriteFileText(path_));
        } else {
            buffer_ += line;
        }
        buffer_ += "\r\n";
        if (!utf16_ && buffer_.size() >= kFlushAt)
            Flush();
    }
    void Commit()
    {
        if (utf16_)
            buffer_ = EncodeText(buffer_, encoding_);
        Flush();
        if (!writer_.Commit())
            throw EDorvikError(CannotWriteFileText(path_));
    }

private:
    void Flush()
    {
        if (!writer_.Write(buffer_))
            throw EDorvikError(CannotWriteFileText(path_));
        buffer_.clear();
    }
    std::string path_;
    TSafeFileWriter writer_;
    TTextEncoding encoding_;
    bool utf16_ = false;
    std::string buffer_;
};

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
        std::string token = work.substr(start, i - start);
        double v = StrToFloatTolerant(token);
        bool numberLike = integerMode || token.find_first_of(",.") != std::string::npos;
        if (!numberLike)
            continue;
        if (InRange(v, ctx.AcceptXMin, ctx.AcceptXMax, noRange) && !xWaits) {
            StoreToken(current.x, token, v, start, i - 1);
            if (current.y.value != 0) {
                if (!onPair(current))
                    return;
                current = TPair();
                xWaits = false;
            } else {
                xWaits = true;
            }
        } else if (InRange(v, ctx.AcceptYMin, ctx.AcceptYMax, noRange)) {
            StoreToken(current.y, token, v, start, i - 1);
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
    integerMode = !hasDot && !hasComma;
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

// The prepared line with its pairs transformed, built as the pairs are
// found; false (out then undefined) when the line has no pair.
bool RebuildLine(const std::string& work, bool integerMode, TLineKind kind,
                 const TFileTransformContext& ctx, std::string& out)
{
    out.clear();
    out.reserve(work.size() + 16);
    std::size_t i = 0;
    bool any = false;
    auto put = [&](const TPairValue& v, double value, int decimals) {
        out.append(work, i, v.first - i);
        out += FormatValue(value, decimals, v.comma);
        i = v.last + 1;
    };
    FindPairs(work, integerMode, ctx, [&](const TPair& p) {
        any = true;
        double xw = 0, yw = 0;
        ctx.TransformPoint(p.x.value, p.y.value, xw, yw);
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
    if (!any)
        return false;
    out.append(work, i, std::string::npos);
    out.pop_back();  // the appended blank
    if (kind == TLineKind::CommaSeparated)
        std::replace(out.begin(), out.end(), ' ', ',');
    else if (kind == TLineKind::SemicolonSeparated)
        std::replace(out.begin(), out.end(), ' ', ';');
    return true;
}

// ---- DXF ----

int GroupCode(const std::string& line)
{
    std::string s = line;
    s.erase(std::remove(s.begin(), s.end(), ' '), s.end());
    if (!s.empty() && s.back() == '\r')
        s.pop_back();
    if (s.empty() || s.size() > 9)
        return -1;
    std::size_t i = (s[0] == '-') ? 1 : 0;
    if (i == s.size())
        return -1;
    int v = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9')
            return -1;
        v = v * 10 + (s[i] - '0');
    }
    return s[0] == '-' ? -v : v;
}

struct TDxfEntityState {
    int kind[19] = {};  // indices 10..18
    int flag40 = 3, flag51 = 3;
    double baseX = 0, baseY = 0;
    double imageX = 0, imageY = 0;

    void Reset(const std::string& name)
    {
        kind[10] = 0;
        for (int c = 11; c <= 18; ++c)
            kind[c] = 1;
        flag40 = flag51 = 3;
        baseX = baseY = imageX = imageY = 0;
        if (name == "3DFACE" || name == "MLINE" || name == "SOLID" || name == "SPLINE" || name == "TRACE") {
            kind[11] = kind[12] = kind[13] = 0;
        } else if (name == "ATTDEF" || name == "ATTRIB") {
            kind[11] = 2;
        } else if (name == "ARC") {
            flag40 = flag51 = 0;
        } else if (name == "CIRCLE") {
            flag40 = 0;
        } else if (name == "DIMENSION") {
            kind[11] = kind[12] = 2;
            kind[13] = kind[14] = kind[15] = 0;
        } else if (name == "LINE" || name == "OLE2FRAME" || name == "TEXT") {
            kind[11] = 0;
        } else if (name == "IMAGE") {
            kind[13] = 3;
            kind[14] = 2;
        } else if (name == "VIEWPORT") {
            for (int c = 11; c <= 15; ++c)
                kind[c] = 3;
            kind[16] = 1;
            kind[17] = 0;
        }
    }
};

void BaseAndNorth(const TDxfEntityState& st, const TFileTransformContext& ctx, double& x0, double& y0,
                  double& x1, double& y1)
{
    ctx.TransformPoint(st.baseX, st.baseY, x0, y0);
    ctx.TransformPoint(st.baseX + 10, st.baseY, x1, y1);
}

void RaiseBadDxf(const std::string& path)
{
    RaiseFileError("msgDxfNotReadable",
                   "Plik %s nie jest plikiem DXF w postaci tekstowej lub jest uszkodzony.", path);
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

std::string TransformTxtLine(const std::string& line, const TFileTransformContext& ctx)
{
    std::string work, out;
    bool integerMode = false;
    TLineKind kind = PrepareLine(line, work, integerMode);
    return RebuildLine(work, integerMode, kind, ctx, out) ? out : line;
}

void TransformTxtReport(const std::string& srcPath, const std::string& dstPath, bool onlyTest,
                        double& testX, double& testY, const TFileTransformContext& ctx)
{
    TLineReader reader(srcPath);
    std::unique_ptr<TLineWriter> writer;
    if (!onlyTest)
        writer = std::make_unique<TLineWriter>(dstPath, reader.Encoding());
    std::string line, work, out;
    long long count = 0;
    while (reader.Next(line)) {
        if (ctx.OnProgress && ++count % kProgressEvery == 0)
            ctx.OnProgress();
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
        writer->Line(RebuildLine(work, integerMode, kind, ctx, out) ? out : line);
    }
    if (writer)
        writer->Commit();
}

void TransformDXF(const std::string& srcPath, const std::string& dstPath, bool onlyTest,
                  double& testX, double& testY, const TFileTransformContext& ctx)
{
    TLineReader reader(srcPath);
    std::string code, value;
    if (!reader.Next(code))
        return;
    if (code.rfind("AutoCAD Binary DXF", 0) == 0)
        RaiseBadDxf(srcPath);
    std::unique_ptr<TLineWriter> writer;
    if (!onlyTest)
        writer = std::make_unique<TLineWriter>(dstPath, reader.Encoding());
    auto put = [&](const std::string& l) {
        if (writer)
            writer->Line(l);
    };
    bool inEntities = false;
    TDxfEntityState st;
    st.Reset(std::string());
    long long count = 0;
    bool haveCode = true;
    while (haveCode) {
        if (!reader.Next(value))
            break;  // a code line without its value is dropped
        if (ctx.OnProgress && ++count % kProgressEvery == 0)
            ctx.OnProgress();
        const int gc = GroupCode(code);
        if (gc == -1 && !(code.empty() && value.empty()))
            RaiseBadDxf(srcPath);
        if (!inEntities) {
            put(code);
            put(value);
            if (gc == 2 && value == "ENTITIES")
                inEntities = true;
        } else if (gc == 0) {
            st.Reset(value);
            put(code);
            put(value);
            if (value == "ENDSEC")
                inEntities = false;
        } else if (gc == 40 && st.flag40 == 0) {
            if (onlyTest) {
                testX = st.baseX;
                testY = st.baseY;
                return;
            }
            double x0, y0, x1, y1;
            BaseAndNorth(st, ctx, x0, y0, x1, y1);
            double factor = std::hypot(x1 - x0, y1 - y0) / 10;
            if (factor == 0)
                factor = 1;
            put(code);
            put(FloatToStrNoNegZero(static_cast<long double>(StrToFloatPoint(value)) * factor, 6));
        } else if (gc == 50 || (gc == 51 && st.flag51 == 0)) {
            double angle = StrToFloatPoint(value);
            if (angle == 0) {
                put(code);
                put(value);
            } else {
                if (onlyTest) {
                    testX = st.baseX;
                    testY = st.baseY;
                    return;
                }
                double x0, y0, x1, y1;
                BaseAndNorth(st, ctx, x0, y0, x1, y1);
                double rot = std::atan2(y1 - y0, x1 - x0) * 180.0 / std::numbers::pi;
                put(code);
                put(FloatToStrNoNegZero(static_cast<long double>(angle) - rot, 8));
            }
        } else if (gc >= 10 && gc <= 18 && (st.kind[gc] == 0 || st.kind[gc] == 1)) {
            std::string partnerCode, partnerValue;
            if (!reader.Next(partnerCode) || !reader.Next(partnerValue)) {
                // Truncated pair: written as it stands.
                put(code);
                put(value);
                if (!partnerCode.empty())
                    put(partnerCode);
                break;
            }
            double xd = StrToFloatPoint(value);
            double yd = StrToFloatPoint(partnerValue);
            if (xd == 0 && yd == 0) {
                put(code);
                put("0");
                put(partnerCode);
                put("0");
            } else {
                double xw = 0, yw = 0;
                if (st.kind[gc] == 0) {
                    if (onlyTest) {
                        testX = yd;
                        testY = xd;
                        return;
                    }
                    ctx.TransformPoint(yd, xd, xw, yw);
                    if (st.baseX == 0 && st.baseY == 0) {
                        st.baseX = yd;
                        st.baseY = xd;
                        st.imageX = xw;
                        st.imageY = yw;
                    }
                } else {
                    if (onlyTest) {
                        testX = yd + st.baseX;
                        testY = xd + st.baseY;
                        return;
                    }
                    ctx.TransformPoint(yd + st.baseX, xd + st.baseY, xw, yw);
                    xw -= st.imageX;
                    yw -= st.imageY;
                }
                put(code);
                put(FloatToStrNoNegZero(yw, 6));
                put(partnerCode);
                put(FloatToStrNoNegZero(xw, 6));
            }
        } else {
            put(code);
            put(value);
        }
        haveCode = reader.Next(code);
    }
    if (writer)
        writer->Commit();
}
