#pragma once
// The tags of a TIFF file's first image directory, in either byte order
// ("II" or "MM"), SHORT and LONG values only.
#include <cstdint>
#include <istream>
#include <map>

// False when the stream is no TIFF or the directory cannot be read; tags
// of other types are left out.
bool ReadTiffTags(std::istream& in, std::map<int, std::uint32_t>& tags);
