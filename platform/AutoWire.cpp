/*
 * Encodes and decodes the session's frames. A TWireWriter builds a frame behind a four-byte length
 * that Finish fills in. A TWireReader walks a body in place and checks every read against the end,
 * the array depth and a running item count. TWireSplitter cuts whole bodies from a stream
 * delivered in pieces. Each Encode and Decode pair writes and reads the same fields in the same
 * order, and every Decode ends with End, so leftover bytes are rejected. CheckFrameBody decodes a
 * body of any kind without an object decoder.
 */
#include "platform/AutoWire.h"

#include <cstring>

namespace {

// The enumerator order fixes each type's byte on the wire, from tEmpty = 0 to tArray = 8.
enum Tag : std::uint8_t { tEmpty, tNull, tBool, tInt32, tInt64, tDouble, tString, tObject, tArray };

[[noreturn]] void Malformed(const char* what)
{
    throw EWireError(std::string("Malformed frame: ") + what);
}

} // namespace

TWireWriter::TWireWriter(TFrameKind kind, TObjectEncoder objects) : objects_(std::move(objects))
{
    // Four zero bytes reserve the length, which Finish overwrites; the kind byte is the body's
    // first byte.
    buf_.assign(4, '\0');
    U8(static_cast<std::uint8_t>(kind));
}

void TWireWriter::U8(std::uint8_t v)
{
    buf_.push_back(static_cast<char>(v));
}

void TWireWriter::U32(std::uint32_t v)
{
    // Little-endian: 0x01020304 is written as 04 03 02 01.
    for (int i = 0; i < 4; ++i)
        buf_.push_back(static_cast<char>(v >> (8 * i)));
}

void TWireWriter::U64(std::uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        buf_.push_back(static_cast<char>(v >> (8 * i)));
}

void TWireWriter::F64(double v)
{
    std::uint64_t bits;
    // A bit-for-bit copy, so NaN payloads and -0.0 survive the round trip.
    std::memcpy(&bits, &v, 8);
    U64(bits);
}

void TWireWriter::Str(const std::string& s)
{
    if (s.size() > kWireMaxFrame)
        throw EAutoError(aeFailed, "Text too long to send");
    // The length goes first as 32 bits; the check above makes sure it fits.
    U32(static_cast<std::uint32_t>(s.size()));
    buf_ += s;
}

void TWireWriter::Var(const TVariant& v)
{
    VarAt(v, 0);
}

void TWireWriter::VarAt(const TVariant& v, int depth)
{
    switch (v.Type()) {
    case TVarType::Empty: U8(tEmpty); break;
    case TVarType::Null: U8(tNull); break;
    case TVarType::Bool: U8(tBool); U8(v.AsBool() ? 1 : 0); break;
    case TVarType::Int32: U8(tInt32); U32(static_cast<std::uint32_t>(v.AsInt())); break;
    case TVarType::Int64: U8(tInt64); U64(static_cast<std::uint64_t>(v.AsInt64())); break;
    case TVarType::Double: U8(tDouble); F64(v.AsDouble()); break;
    case TVarType::String: U8(tString); Str(v.AsString()); break;
    case TVarType::Object: {
        TWireObjectRef ref;
        TAutoObjectPtr o = v.AsObjectOrNull();
        // A null object, or a frame with no encoder, is sent as pid 0 and id 0, which the reader
        // decodes to a null object.
        if (o && objects_)
            ref = objects_(o);
        U8(tObject);
        U32(ref.pid);
        U64(ref.id);
        break;
    }
    case TVarType::Array: {
        // A top-level value is depth 0, so with kWireMaxDepth 8 an array at the ninth level of
        // nesting raises; the reader applies the same limit.
        if (depth >= kWireMaxDepth)
            throw EAutoError(aeFailed, "Arrays nested too deep to send");
        const TVarArray& a = v.AsArray();
        // Counted the way the reader counts (arguments and array elements alike), so a frame the
        // writer accepts stays within the reader's item limit.
        CountItems(a.items.size());
        U8(tArray);
        U32(static_cast<std::uint32_t>(a.lowerBound));
        U8(a.ofDoubles ? 1 : 0);
        U32(static_cast<std::uint32_t>(a.items.size()));
        for (const TVariant& item : a.items) {
            // Arrays of doubles carry bare 8-byte values with no type byte.
            if (a.ofDoubles)
                F64(item.AsDouble());
            else
                VarAt(item, depth + 1);
        }
        break;
    }
    }
}

void TWireWriter::CountItems(size_t n)
{
    items_ += n;
    if (items_ > kWireMaxItems)
        throw EAutoError(aeFailed, "Too many values to send");
}

void TWireWriter::Vars(const TAutoArgs& args)
{
    if (args.size() > kWireMaxArgs)
        throw EAutoError(aeBadArgCount, "Too many arguments");
    CountItems(args.size());
    U32(static_cast<std::uint32_t>(args.size()));
    for (const TVariant& v : args)
        Var(v);
}

std::string TWireWriter::Finish()
{
    // The length covers the kind byte and the fields but not the four length bytes themselves.
    size_t body = buf_.size() - 4;
    if (body > kWireMaxFrame)
        throw EAutoError(aeFailed, "Message too long to send");
    for (int i = 0; i < 4; ++i)
        buf_[i] = static_cast<char>(body >> (8 * i));
    return std::move(buf_);
}

TWireReader::TWireReader(const std::string& body, TObjectDecoder objects)
    : p_(reinterpret_cast<const unsigned char*>(body.data())), end_(p_ + body.size()),
      objects_(std::move(objects))
{
    if (body.empty())
        Malformed("empty");
    std::uint8_t k = *p_++;
    // Only bytes 1 to 9 are accepted, matching TFrameKind's values.
    if (k < 1 || k > 9)
        Malformed("unknown kind");
    kind_ = static_cast<TFrameKind>(k);
}

void TWireReader::Need(size_t n) const
{
    // Every advance of p_ is checked here first, so end_ - p_ never goes negative.
    if (static_cast<size_t>(end_ - p_) < n)
        Malformed("truncated");
}

// Checked before the values are made.
void TWireReader::CountItems(std::uint32_t n)
{
    // The count runs over the whole body: arguments plus the elements of every array at every
    // depth.
    items_ += n;
    if (items_ > kWireMaxItems)
        Malformed("too many values");
}

std::uint8_t TWireReader::U8()
{
    Need(1);
    return *p_++;
}

std::uint32_t TWireReader::U32()
{
    Need(4);
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= std::uint32_t(p_[i]) << (8 * i);
    p_ += 4;
    return v;
}

std::uint64_t TWireReader::U64()
{
    Need(8);
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v |= std::uint64_t(p_[i]) << (8 * i);
    p_ += 8;
    return v;
}

double TWireReader::F64()
{
    std::uint64_t bits = U64();
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
}

bool TWireReader::Bool()
{
    std::uint8_t b = U8();
    if (b > 1)
        Malformed("bad Boolean");
    return b != 0;
}

std::string TWireReader::Str()
{
    std::uint32_t n = U32();
    // Checking against the bytes left means a claimed length can never allocate more than the body
    // holds.
    Need(n);
    std::string s(reinterpret_cast<const char*>(p_), n);
    p_ += n;
    return s;
}

TVariant TWireReader::Var()
{
    return VarAt(0);
}

TVariant TWireReader::VarAt(int depth)
{
    switch (U8()) {
    case tEmpty: return TVariant();
    case tNull: return TVariant::Null();
    case tBool: return TVariant(Bool());
    case tInt32: return TVariant(static_cast<std::int32_t>(U32()));
    case tInt64: return TVariant(static_cast<std::int64_t>(U64()));
    case tDouble: return TVariant(F64());
    case tString: return TVariant(Str());
    case tObject: {
        TWireObjectRef ref;
        ref.pid = U32();
        ref.id = U64();
        // pid 0 must come with id 0. A non-zero pid with no decoder also yields a null object.
        if (ref.pid == 0 && ref.id != 0)
            Malformed("bad object reference");
        return TVariant(ref.pid && objects_ ? objects_(ref) : TAutoObjectPtr());
    }
    case tArray: {
        if (depth >= kWireMaxDepth)
            Malformed("arrays nested too deep");
        TVarArray a;
        a.lowerBound = static_cast<std::int32_t>(U32());
        a.ofDoubles = Bool();
        std::uint32_t n = U32();
        // Every element takes at least one byte (eight for doubles).
        if (static_cast<size_t>(end_ - p_) / (a.ofDoubles ? 8 : 1) < n)
            Malformed("element count beyond the frame");
        CountItems(n);
        a.items.reserve(n);
        for (std::uint32_t i = 0; i < n; ++i)
            a.items.push_back(a.ofDoubles ? TVariant(F64()) : VarAt(depth + 1));
        return TVariant::Array(std::move(a));
    }
    default: Malformed("unknown value type");
    }
}

TAutoArgs TWireReader::Vars()
{
    std::uint32_t n = U32();
    // Each argument takes at least its type byte, so the count is bounded by both kWireMaxArgs and
    // the bytes left.
    if (n > kWireMaxArgs || n > static_cast<size_t>(end_ - p_))
        Malformed("argument count");
    CountItems(n);
    TAutoArgs args;
    args.reserve(n);
    for (std::uint32_t i = 0; i < n; ++i)
        args.push_back(Var());
    return args;
}

void TWireReader::End() const
{
    if (p_ != end_)
        Malformed("trailing bytes");
}

void TWireSplitter::Feed(const char* data, size_t size)
{
    // When everything has been consumed the buffer is emptied; otherwise the consumed prefix is
    // dropped once it passes 64 KiB, so pos_ stays bounded.
    if (pos_ > 0 && pos_ == buf_.size()) {
        buf_.clear();
        pos_ = 0;
    } else if (pos_ > (1u << 16)) {
        buf_.erase(0, pos_);
        pos_ = 0;
    }
    buf_.append(data, size);
}

bool TWireSplitter::Next(std::string& body)
{
    if (buf_.size() - pos_ < 4)
        return false;
    std::uint32_t n = 0;
    for (int i = 0; i < 4; ++i)
        n |= std::uint32_t(static_cast<unsigned char>(buf_[pos_ + i])) << (8 * i);
    // A zero length is rejected because a body needs at least its kind byte. pos_ does not move on
    // this error, so a later Next raises again on the same bytes.
    if (n == 0 || n > kWireMaxFrame)
        Malformed("length out of bounds");
    // A partial body stays in the buffer, length included, until more data is fed.
    if (buf_.size() - pos_ - 4 < n)
        return false;
    body.assign(buf_, pos_ + 4, n);
    pos_ += 4 + n;
    return true;
}

std::string EncodeCall(const TCallFrame& f, const TObjectEncoder& objects)
{
    TWireWriter w(TFrameKind::Call, objects);
    w.U64(f.callId);
    // The field order here must match DecodeCall; the value is written for Put only, on both
    // sides.
    w.U8(static_cast<std::uint8_t>(f.op));
    w.U64(f.objId);
    w.Str(f.name);
    w.Vars(f.args);
    if (f.op == TCallOp::Put)
        w.Var(f.value);
    return w.Finish();
}

TCallFrame DecodeCall(TWireReader& r)
{
    TCallFrame f;
    f.callId = r.U64();
    std::uint8_t op = r.U8();
    // Accepts only 1 to 5, TCallOp's values.
    if (op < 1 || op > 5)
        Malformed("unknown operation");
    f.op = static_cast<TCallOp>(op);
    f.objId = r.U64();
    f.name = r.Str();
    f.args = r.Vars();
    if (f.op == TCallOp::Put)
        f.value = r.Var();
    r.End();
    return f;
}

std::string EncodeReply(const TReplyFrame& f, const TObjectEncoder& objects)
{
    TWireWriter w(TFrameKind::Reply, objects);
    w.U64(f.callId);
    w.U8(static_cast<std::uint8_t>(f.status));
    // RetryLater and Rejected carry only the call id and the status.
    if (f.status == TReplyStatus::Ok) {
        w.Var(f.result);
        w.Vars(f.args);
    } else if (f.status == TReplyStatus::Error) {
        w.U32(static_cast<std::uint32_t>(f.code));
        w.Str(f.text);
    }
    return w.Finish();
}

TReplyFrame DecodeReply(TWireReader& r)
{
    TReplyFrame f;
    f.callId = r.U64();
    std::uint8_t s = r.U8();
    if (s > 3)
        Malformed("unknown status");
    f.status = static_cast<TReplyStatus>(s);
    if (f.status == TReplyStatus::Ok) {
        f.result = r.Var();
        f.args = r.Vars();
    } else if (f.status == TReplyStatus::Error) {
        f.code = static_cast<std::int32_t>(r.U32());
        f.text = r.Str();
    }
    r.End();
    return f;
}

std::string EncodeMsg(TFrameKind kind, const TMsgFrame& f)
{
    TWireWriter w(kind);
    // Only SendMsg carries a call id; DecodeMsg checks the reader's kind to match.
    if (kind == TFrameKind::SendMsg)
        w.U64(f.callId);
    w.U64(f.window);
    w.U32(f.msg);
    w.U64(f.wParam);
    w.U64(static_cast<std::uint64_t>(f.lParam));
    // Written as 0 or 1 because the decoder reads it with Bool, which rejects anything else.
    w.U8(f.hasData ? 1 : 0);
    if (f.hasData) {
        w.U64(f.dataCode);
        w.Str(f.data);
    }
    return w.Finish();
}

TMsgFrame DecodeMsg(TWireReader& r)
{
    TMsgFrame f;
    if (r.Kind() == TFrameKind::SendMsg)
        f.callId = r.U64();
    f.window = r.U64();
    f.msg = r.U32();
    f.wParam = r.U64();
    f.lParam = static_cast<std::int64_t>(r.U64());
    f.hasData = r.Bool();
    if (f.hasData) {
        f.dataCode = r.U64();
        f.data = r.Str();
    }
    r.End();
    return f;
}

std::string EncodeMsgReply(std::uint64_t callId, bool delivered, std::int64_t result)
{
    TWireWriter w(TFrameKind::MsgReply);
    w.U64(callId);
    w.U8(delivered ? 1 : 0);
    w.U64(static_cast<std::uint64_t>(result));
    return w.Finish();
}

std::string EncodeDde(const TDdeFrame& f)
{
    TWireWriter w(TFrameKind::DdeExec);
    w.U64(f.callId);
    w.Str(f.service);
    w.Str(f.topic);
    w.Str(f.text);
    return w.Finish();
}

TDdeFrame DecodeDde(TWireReader& r)
{
    TDdeFrame f;
    f.callId = r.U64();
    f.service = r.Str();
    f.topic = r.Str();
    f.text = r.Str();
    r.End();
    return f;
}

void CheckFrameBody(const std::string& body)
{
    // No object decoder is given, so object references decode to null; this function only checks
    // the body and keeps nothing.
    TWireReader r(body);
    switch (r.Kind()) {
    case TFrameKind::Call: DecodeCall(r); break;
    case TFrameKind::Reply: DecodeReply(r); break;
    case TFrameKind::Release: r.U64(); r.End(); break;
    // An AddRef body holds callId, objId and a 32-bit pid.
    case TFrameKind::AddRef: r.U64(); r.U64(); r.U32(); r.End(); break;
    case TFrameKind::SendMsg:
    case TFrameKind::PostMsg: DecodeMsg(r); break;
    case TFrameKind::MsgReply: r.U64(); r.Bool(); r.U64(); r.End(); break;
    case TFrameKind::DdeExec: DecodeDde(r); break;
    case TFrameKind::Bye: r.End(); break;
    }
}
