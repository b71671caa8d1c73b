/*
 * Reads and writes registry values as UTF-8 text on top of the registry store. RegReadString reads
 * one value with RegistryReadValue and turns each of its three types into text, decoding binary
 * data as little-endian UTF-16 through Utf16Prefix. RegWriteString hands the text to
 * RegistryWriteValue as a string value.
 */
#include "foundation/GWindows.h"

#include "foundation/Encoding.h"

#include <charconv>

namespace {

// First count UTF-16LE units of bytes as UTF-8; unpaired surrogates give U+FFFD.
std::string Utf16Prefix(const std::string& bytes, std::size_t count)
{
    std::string out;
    auto unit = [&](std::size_t i) {
        return char16_t(static_cast<unsigned char>(bytes[2 * i])
                        | (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    };
    for (std::size_t i = 0; i < count; ++i) {
        char16_t u = unit(i);
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < count) {
            char16_t l = unit(i + 1);
            if (l >= 0xDC00 && l <= 0xDFFF) {
                // A high unit followed by a low unit forms one code point, and the low unit is
                // then skipped. For example, D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
                // 0x1F600.
                AppendUtf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (l - 0xDC00));
                ++i;
                continue;
            }
        }
        AppendUtf8(out, (u >= 0xD800 && u <= 0xDFFF) ? char32_t(0xFFFD) : char32_t(u));
    }
    return out;
}

} // namespace

std::string RegReadString(TRegRoot rootKey, const std::string& key, const std::string& valueName)
{
    TRegValue value;
    if (!RegistryReadValue(rootKey, key, valueName, value))
        return std::string();
    switch (value.type) {
    case TRegValueType::DWord: {
        char buf[16];
        // to_chars writes no terminator, so the text is taken from buf up to res.ptr.
        auto res = std::to_chars(buf, buf + sizeof buf, value.dword);
        return std::string(buf, res.ptr);
    }
    case TRegValueType::String:
        return value.text;
    case TRegValueType::Binary: {
        const std::size_t units = value.bytes.size() / 2;
        // The last whole unit is dropped as the terminator. For example, 8 bytes give 4 units, of
        // which 3 are decoded. A trailing odd byte is ignored, and 2 or 3 bytes give empty text.
        return units > 1 ? Utf16Prefix(value.bytes, units - 1) : std::string();
    }
    }
    return std::string();
}

void RegWriteString(TRegRoot rootKey, const std::string& key, const std::string& valueName,
                    const std::string& value)
{
    RegistryWriteValue(rootKey, key, valueName, TRegValue::FromString(value));
}
