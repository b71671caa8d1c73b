#pragma once
// Text encodings at the file boundary. Inside the program text is UTF-8;
// the "ANSI" code page of files is Windows-1250.
#include <string>
#include <string_view>

// Appends the UTF-8 bytes of one code point.
void AppendUtf8(std::string& out, char32_t cp);

std::string AnsiToUtf8(std::string_view ansi);
// The first count characters (code points) of UTF-8 text.
std::string Utf8Left(std::string_view utf8, std::size_t count);
// Characters Windows-1250 cannot hold become '?'.
std::string Utf8ToAnsi(std::string_view utf8);

enum class TTextEncoding { Ansi, Utf8Bom, Utf16LeBom, Utf16BeBom };

// Detects a byte-order mark; without one the text is ANSI.
TTextEncoding DetectTextEncoding(std::string_view bytes);
// Decodes file bytes to UTF-8 by their byte-order mark (which is dropped).
std::string DecodeText(std::string_view bytes);
// Encodes UTF-8 text into file bytes, with the mark the encoding needs.
std::string EncodeText(std::string_view utf8, TTextEncoding encoding);
