#pragma once
// A read-only store of 8-bit text records keyed by 32-bit integers, kept
// in one file (the element-attribute side file beside a design). Format,
// little-endian: the 8 bytes "NVBTBL1\n", the record count (uint32), then
// per record its key (int32), its length (uint32) and its bytes. Files of
// other programs are not read.
#include <cstdint>
#include <map>
#include <memory>
#include <string>

class TSynBigTable {
public:
    // Opens FileName; nullptr when it is missing or not a store of this format.
    static std::unique_ptr<TSynBigTable> Create(const std::string& FileName);
    // The record under Key; false when there is none.
    bool Get(std::int32_t Key, std::string& Text) const;
    size_t Count() const { return records_.size(); }

private:
    std::map<std::int32_t, std::string> records_;
};

// Writes a store (for tests and the simulated CAD program): a new file
// renamed over FileName. False when it cannot be written.
bool WriteBigTable(const std::string& FileName, const std::map<std::int32_t, std::string>& Records);
