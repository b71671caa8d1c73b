#pragma once
// Frames exchanged between the processes of the user's session: a 32-bit
// little-endian body length, then the body (a kind byte and its fields).
// Every read is checked against the body's end, the nesting depth of
// arrays and the counts; a malformed body raises EWireError.
#include "platform/Automation.h"

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

enum class TFrameKind : std::uint8_t {
    Call = 1,     // callId, op, objId, name, args[, value]
    Reply = 2,    // callId, status, result + args | code + text
    Release = 3,  // objId
    AddRef = 4,   // callId, objId, for pid (answered by MsgReply)
    SendMsg = 5,  // callId, window message
    MsgReply = 6, // callId, delivered, result
    PostMsg = 7,  // window message
    DdeExec = 8,  // callId (0: no answer wanted), service, topic, text
    Bye = 9,      // nothing: the sender closes this connection but stays
};

enum class TCallOp : std::uint8_t { Get = 1, Put = 2, Invoke = 3, GetActive = 4, Create = 5 };
enum class TReplyStatus : std::uint8_t { Ok = 0, Error = 1, RetryLater = 2, Rejected = 3 };

constexpr std::uint32_t kWireMaxFrame = 16u << 20;
constexpr int kWireMaxDepth = 8;
constexpr std::uint32_t kWireMaxArgs = 256;
// Values in one frame (arguments and array elements at every depth): each
// costs far more decoded than its bytes on the wire.
constexpr std::uint32_t kWireMaxItems = 1u << 20;

class EWireError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct TWireObjectRef {
    std::uint32_t pid = 0;  // 0: no object
    std::uint64_t id = 0;
};
using TObjectEncoder = std::function<TWireObjectRef(const TAutoObjectPtr&)>;
using TObjectDecoder = std::function<TAutoObjectPtr(const TWireObjectRef&)>;

class TWireWriter {
public:
    explicit TWireWriter(TFrameKind kind, TObjectEncoder objects = {});
    void U8(std::uint8_t v);
    void U32(std::uint32_t v);
    void U64(std::uint64_t v);
    void F64(double v);
    void Str(const std::string& s);
    void Var(const TVariant& v);
    void Vars(const TAutoArgs& args);
    // The whole frame, length first.
    std::string Finish();

private:
    void VarAt(const TVariant& v, int depth);
    void CountItems(size_t n);
    std::string buf_;
    TObjectEncoder objects_;
    size_t items_ = 0;
};

// Reads a body in place: the body must outlive the reader.
class TWireReader {
public:
    explicit TWireReader(const std::string& body, TObjectDecoder objects = {});
    TFrameKind Kind() const { return kind_; }
    std::uint8_t U8();
    std::uint32_t U32();
    std::uint64_t U64();
    double F64();
    bool Bool();
    std::string Str();
    TVariant Var();
    TAutoArgs Vars();
    // Raises when bytes are left over.
    void End() const;

private:
    void Need(size_t n) const;
    void CountItems(std::uint32_t n);
    TVariant VarAt(int depth);
    size_t items_ = 0;
    const unsigned char* p_;
    const unsigned char* end_;
    TFrameKind kind_;
    TObjectDecoder objects_;
};

// Cuts a byte stream into frame bodies.
class TWireSplitter {
public:
    void Feed(const char* data, size_t size);
    // The next complete body; raises EWireError on a length out of bounds.
    bool Next(std::string& body);
    size_t Buffered() const { return buf_.size() - pos_; }

private:
    std::string buf_;
    size_t pos_ = 0;
};

struct TCallFrame {
    std::uint64_t callId = 0;
    TCallOp op = TCallOp::Invoke;
    std::uint64_t objId = 0;
    std::string name;
    TAutoArgs args;
    TVariant value;  // Put only
};

struct TReplyFrame {
    std::uint64_t callId = 0;
    TReplyStatus status = TReplyStatus::Ok;
    TVariant result;
    TAutoArgs args;
    std::int32_t code = 0;
    std::string text;
};

struct TMsgFrame {
    std::uint64_t callId = 0;
    std::uint64_t window = 0;
    std::uint32_t msg = 0;
    std::uint64_t wParam = 0;
    std::int64_t lParam = 0;
    bool hasData = false;
    std::uint64_t dataCode = 0;
    std::string data;
};

struct TDdeFrame {
    std::uint64_t callId = 0;
    std::string service, topic, text;
};

std::string EncodeCall(const TCallFrame& f, const TObjectEncoder& objects);
TCallFrame DecodeCall(TWireReader& r);
std::string EncodeReply(const TReplyFrame& f, const TObjectEncoder& objects);
TReplyFrame DecodeReply(TWireReader& r);
// SendMsg when f.callId is set, else PostMsg.
std::string EncodeMsg(TFrameKind kind, const TMsgFrame& f);
TMsgFrame DecodeMsg(TWireReader& r);
std::string EncodeMsgReply(std::uint64_t callId, bool delivered, std::int64_t result);
std::string EncodeDde(const TDdeFrame& f);
TDdeFrame DecodeDde(TWireReader& r);

// Decodes a body of any kind in full (object references become null);
// raises EWireError when it is malformed.
void CheckFrameBody(const std::string& body);
