/*
 * Loads a keyed store of text records from one binary file and writes such stores. Create reads
 * the whole file into a map, so Get is a lookup with no file access afterwards. WriteBigTable
 * serialises a map into the same layout and swaps it in by renaming, so an existing file is
 * replaced whole.
 */
#include "platform/BigTable.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>
#include <unistd.h>

namespace {

constexpr char kMagic[] = "NVBTBL1\n";
constexpr size_t kMagicSize = 8;

// Little-endian: the low byte is emitted first.
void PutU32(std::string& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

bool GetU32(const std::string& in, size_t& pos, std::uint32_t& v)
{
    // pos never passes in.size() here, so the subtraction cannot wrap.
    if (in.size() - pos < 4)
        return false;
    v = 0;
    for (int i = 0; i < 4; ++i)
        v |= static_cast<std::uint32_t>(static_cast<unsigned char>(in[pos + i])) << (8 * i);
    pos += 4;
    return true;
}

} // namespace

std::unique_ptr<TSynBigTable> TSynBigTable::Create(const std::string& FileName)
{
    std::ifstream f(FileName, std::ios::binary);
    if (!f)
        return nullptr;
    const std::string data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (data.size() < kMagicSize + 4 || data.compare(0, kMagicSize, kMagic) != 0)
        return nullptr;
    size_t pos = kMagicSize;
    std::uint32_t count = 0;
    // The size check above guarantees the count is present, so the result is not tested.
    GetU32(data, pos, count);
    auto table = std::unique_ptr<TSynBigTable>(new TSynBigTable());
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t key = 0, length = 0;
        // A record that runs past the end rejects the whole file rather than yielding a partial
        // table.
        if (!GetU32(data, pos, key) || !GetU32(data, pos, length) || data.size() - pos < length)
            return nullptr;
        // Keys are stored as unsigned and reinterpreted, so negative keys round-trip. A duplicate
        // key keeps its last record.
        table->records_[static_cast<std::int32_t>(key)] = data.substr(pos, length);
        pos += length;
    }
    return table;
}

bool TSynBigTable::Get(std::int32_t Key, std::string& Text) const
{
    const auto it = records_.find(Key);
    if (it == records_.end())
        return false;
    Text = it->second;
    return true;
}

bool WriteBigTable(const std::string& FileName, const std::map<std::int32_t, std::string>& Records)
{
    std::string out(kMagic, kMagicSize);
    PutU32(out, static_cast<std::uint32_t>(Records.size()));
    for (const auto& [key, text] : Records) {
        PutU32(out, static_cast<std::uint32_t>(key));
        PutU32(out, static_cast<std::uint32_t>(text.size()));
        out += text;
    }
    // The process id keeps concurrent writers from sharing a temporary file.
    const std::string temp = FileName + ".new" + std::to_string(::getpid());
    {
        std::ofstream f(temp, std::ios::binary | std::ios::trunc);
        if (!f || !f.write(out.data(), static_cast<std::streamsize>(out.size())) || !f.flush()) {
            std::remove(temp.c_str());
            return false;
        }
    }
    std::error_code ec;
    // The rename replaces FileName in one step, so readers see the old or the new store, never a
    // half-written one.
    std::filesystem::rename(temp, FileName, ec);
    if (ec) {
        std::remove(temp.c_str());
        return false;
    }
    return true;
}
