/*
 * Converts text between UTF-8 and the code page WINDOWS-1250 through iconv, and between UTF-8 and
 * UTF-16 with a byte-order mark by hand. It also recognizes a file's encoding by its leading mark.
 * DecodeText turns file bytes into UTF-8, and EncodeText writes UTF-8 back in a chosen
 * TTextEncoding. Reading with DetectTextEncoding and writing with the same value therefore keeps
 * the mark a file had. Invalid input never stops a conversion: bad UTF-8 or UTF-16 becomes U+FFFD,
 * and the code-page direction puts a replacement string in place of each character it cannot use.
 */
#include "foundation/Encoding.h"

#include <cerrno>
#include <iconv.h>

namespace {

// Converts with iconv; a byte sequence the source encoding cannot read or a
// character the target cannot hold becomes `replacement`, and the
// conversion goes on after it.
// One descriptor per direction and thread, reset before each use.
iconv_t Descriptor(const char* from, const char* to)
{
    // A descriptor of -1 means not opened, and the destructor closes only the ones that were
    // opened, when the thread ends.
    struct Cache {
        iconv_t toUtf8 = reinterpret_cast<iconv_t>(-1);
        iconv_t fromUtf8 = reinterpret_cast<iconv_t>(-1);
        ~Cache()
        {
            if (toUtf8 != reinterpret_cast<iconv_t>(-1))
                iconv_close(toUtf8);
            if (fromUtf8 != reinterpret_cast<iconv_t>(-1))
                iconv_close(fromUtf8);
        }
    };
    thread_local Cache cache;
    bool toUtf8 = std::string_view(to) == "UTF-8";
    // The slot is chosen only by whether the target is UTF-8, so each slot keeps the first pair
    // opened for it. The callers here always pair WINDOWS-1250 with UTF-8.
    iconv_t& cd = toUtf8 ? cache.toUtf8 : cache.fromUtf8;
    // A failed iconv_open leaves -1 in the slot, so the open is tried again on the next call.
    if (cd == reinterpret_cast<iconv_t>(-1))
        cd = iconv_open(to, from);
    if (cd != reinterpret_cast<iconv_t>(-1))
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    return cd;
}

std::string Convert(std::string_view in, const char* from, const char* to,
                    const std::string& replacement, bool sourceIsUtf8)
{
    std::string out;
    iconv_t cd = Descriptor(from, to);
    // Without a descriptor the bytes come back unchanged.
    if (cd == reinterpret_cast<iconv_t>(-1))
        return std::string(in);
    // Reserves half as much again as the input size, because code-page bytes can grow when turned
    // into UTF-8.
    out.reserve(in.size() + in.size() / 2 + 8);
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    char buf[4096];
    while (srcLeft > 0) {
        char* dst = buf;
        size_t dstLeft = sizeof buf;
        // iconv advances src and dst itself, and whatever it wrote before stopping is kept before
        // the error is examined.
        size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        out.append(buf, static_cast<size_t>(dst - buf));
        if (r != static_cast<size_t>(-1))
            continue;
        // E2BIG only means buf is full; buf was just emptied into out, so the loop carries on from
        // where iconv stopped.
        if (errno == E2BIG)
            continue;
        // EILSEQ or EINVAL: skip one source character.
        size_t skip = 1;
        if (sourceIsUtf8) {
            auto c = static_cast<unsigned char>(*src);
            // The length comes from the lead byte; for example, 0xE2 promises 3 bytes. If only
            // 0xE2 0x82 come before a plain letter, those two bytes are skipped together and the
            // letter is kept.
            size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
            // Only skip the continuation bytes that are really there.
            skip = 1;
            while (skip < len && skip < srcLeft &&
                   (static_cast<unsigned char>(src[skip]) & 0xC0) == 0x80)
                ++skip;
        }
        if (skip > srcLeft)
            skip = srcLeft;
        src += skip;
        srcLeft -= skip;
        out += replacement;
        // Clears any half-read state in the descriptor before the next chunk.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    return out;
}


std::string DecodeUtf16(std::string_view bytes, bool bigEndian)
{
    std::string out;
    out.reserve(bytes.size());
    auto unit = [&](size_t i) -> char16_t {
        auto a = static_cast<unsigned char>(bytes[i]);
        auto b = static_cast<unsigned char>(bytes[i + 1]);
        return bigEndian ? static_cast<char16_t>((a << 8) | b) : static_cast<char16_t>((b << 8) | a);
    };
    // An odd last byte cannot form a unit and is dropped.
    size_t n = bytes.size() & ~size_t(1);
    for (size_t i = 0; i < n; i += 2) {
        char32_t u = unit(i);
        // A high surrogate joins the next unit only when that unit is a low one, e.g. D83D DE00
        // gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The test i + 3 < n makes sure the second
        // unit is in range.
        if (u >= 0xD800 && u < 0xDC00 && i + 3 < n) {
            char32_t lo = unit(i + 2);
            if (lo >= 0xDC00 && lo < 0xE000) {
                AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
                i += 2;
                continue;
            }
        }
        // A lone surrogate of either kind becomes U+FFFD.
        if (u >= 0xD800 && u < 0xE000)
            u = 0xFFFD;
        AppendUtf8(out, u);
    }
    return out;
}

// Reads one code point; invalid sequences give U+FFFD and advance one byte.
char32_t NextCodePoint(std::string_view s, size_t& i)
{
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
        ++i;
        return c;
    }
    // Lead bytes 0x80 to 0xC1 give length 0 and count as invalid.
    size_t len = c >= 0xF0 && c < 0xF8 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
    // A sequence cut short at the end also yields U+FFFD and advances one byte, so its remaining
    // bytes are read again on their own.
    if (len == 0 || i + len > s.size()) {
        ++i;
        return 0xFFFD;
    }
    char32_t cp = c & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
    for (size_t k = 1; k < len; ++k) {
        auto cc = static_cast<unsigned char>(s[i + k]);
        if ((cc & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        cp = (cp << 6) | (cc & 0x3F);
    }
    i += len;
    return cp;
}

std::string EncodeUtf16(std::string_view utf8, bool bigEndian)
{
    std::string out;
    out.reserve(utf8.size() * 2 + 2);
    auto put = [&](char16_t u) {
        char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
        if (bigEndian) {
            out += hi;
            out += lo;
        } else {
            out += lo;
            out += hi;
        }
    };
    // The byte-order mark is written first, in the chosen byte order, so DetectTextEncoding
    // recognizes the result.
    put(0xFEFF);
    size_t i = 0;
    while (i < utf8.size()) {
        char32_t cp = NextCodePoint(utf8, i);
        // Above the 16-bit range the value is split into a pair: 0x1F600 minus 0x10000 is 0xF600,
        // which gives D800 + 0x3D = D83D and DC00 + 0x200 = DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            put(static_cast<char16_t>(0xD800 + (cp >> 10)));
            put(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            put(static_cast<char16_t>(cp));
        }
    }
    return out;
}

} // namespace

std::string AnsiToUtf8(std::string_view ansi)
{
    bool ascii = true;
    for (char c : ansi)
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii = false;
            break;
        }
    // Bytes below 0x80 read the same in both encodings, so pure ASCII is returned without going
    // through iconv.
    if (ascii)
        return std::string(ansi);
    return Convert(ansi, "WINDOWS-1250", "UTF-8", "\xEF\xBF\xBD", false);
}

std::string Utf8ToAnsi(std::string_view utf8)
{
    bool ascii = true;
    for (char c : utf8)
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii = false;
            break;
        }
    if (ascii)
        return std::string(utf8);
    return Convert(utf8, "UTF-8", "WINDOWS-1250", "?", true);
}

TTextEncoding DetectTextEncoding(std::string_view bytes)
{
    // The three-byte UTF-8 mark is tested before the two-byte ones. Anything without a known mark
    // is treated as code page.
    if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF")
        return TTextEncoding::Utf8Bom;
    if (bytes.size() >= 2 && bytes.substr(0, 2) == "\xFF\xFE")
        return TTextEncoding::Utf16LeBom;
    if (bytes.size() >= 2 && bytes.substr(0, 2) == "\xFE\xFF")
        return TTextEncoding::Utf16BeBom;
    return TTextEncoding::Ansi;
}

std::string DecodeText(std::string_view bytes)
{
    switch (DetectTextEncoding(bytes)) {
    case TTextEncoding::Utf8Bom:
        // The mark is dropped, since the rest is already UTF-8.
        return std::string(bytes.substr(3));
    case TTextEncoding::Utf16LeBom:
        return DecodeUtf16(bytes.substr(2), false);
    case TTextEncoding::Utf16BeBom:
        return DecodeUtf16(bytes.substr(2), true);
    case TTextEncoding::Ansi:
        break;
    }
    return AnsiToUtf8(bytes);
}

std::string EncodeText(std::string_view utf8, TTextEncoding encoding)
{
    switch (encoding) {
    case TTextEncoding::Utf8Bom:
        return "\xEF\xBB\xBF" + std::string(utf8);
    case TTextEncoding::Utf16LeBom:
        return EncodeUtf16(utf8, false);
    case TTextEncoding::Utf16BeBom:
        return EncodeUtf16(utf8, true);
    case TTextEncoding::Ansi:
        break;
    }
    return Utf8ToAnsi(utf8);
}

void AppendUtf8(std::string& out, char32_t cp)
{
    // Writes one to four bytes depending on the size of the code point, e.g. 0xE9 becomes 0xC3
    // 0xA9.
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string Utf8Left(std::string_view utf8, std::size_t count)
{
    std::size_t end = 0;
    for (std::size_t chars = 0; end < utf8.size(); ++end) {
        // A character starts at every byte that does not continue one.
        if ((static_cast<unsigned char>(utf8[end]) & 0xC0) != 0x80 && chars++ == count)
            break;
    }
    return std::string(utf8.substr(0, end));
}
