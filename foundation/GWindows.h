#pragma once
// Registry strings over the registry store (platform/Registry.h).
#include "platform/Registry.h"
#include <string>

// The value as text: a DWORD as its unsigned decimal text, a string as it
// is, binary data of n bytes as its first n/2 - 1 UTF-16 characters.
// Empty when the key or the value is missing or cannot be read. The key is
// never created.
std::string RegReadString(TRegRoot rootKey, const std::string& key, const std::string& valueName);
// Creates the key when missing and writes a string value; failures are silent.
void RegWriteString(TRegRoot rootKey, const std::string& key, const std::string& valueName,
                    const std::string& value);
