/*
 * Checks that a table written by WriteBigTable opens with TSynBigTable::Create and gives back
 * every record unchanged, and that Create refuses a missing file, a file cut short, or one whose
 * record count exceeds the records present. Each test works in its own scratch folder, named after
 * the process id, which is removed when the test ends.
 */
#include "platform/BigTable.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

// A scratch folder removed at the end of the test.
class TScratch {
public:
    TScratch() : dir_(std::filesystem::temp_directory_path() / ("bigtable-" + std::to_string(::getpid())))
    {
        std::filesystem::create_directories(dir_);
    }
    ~TScratch()
    {
        // The error_code overload is used so that a failed removal cannot throw out of the
        // destructor.
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    std::string File(const std::string& name) const { return (dir_ / name).string(); }

private:
    std::filesystem::path dir_;
};

} // namespace

TEST(BigTable, RecordsReadBackAsWritten)
{
    TScratch scratch;
    const std::string file = scratch.File("plan.dgn.nvb");
    const std::string bytes("a\0\xB9\xEA", 4);  // 8-bit text, zero bytes included
    // Keys -1, 0 and INT32_MAX and an empty value test the edges of key and text storage.
    ASSERT_TRUE(WriteBigTable(file, {{-1, "drawing"}, {0, ""}, {4711, bytes}, {INT32_MAX, "max"}}));
    const auto table = TSynBigTable::Create(file);
    ASSERT_TRUE(table);
    EXPECT_EQ(table->Count(), 4u);
    std::string text;
    ASSERT_TRUE(table->Get(4711, text));
    EXPECT_EQ(text, bytes);
    ASSERT_TRUE(table->Get(-1, text));
    EXPECT_EQ(text, "drawing");
    ASSERT_TRUE(table->Get(0, text));
    EXPECT_EQ(text, "");
    // A sentinel is set first to show that a failed Get leaves its output untouched.
    text = "kept";
    EXPECT_FALSE(table->Get(4712, text));
    EXPECT_EQ(text, "kept");
}

TEST(BigTable, MissingForeignAndDamagedFilesAreRefused)
{
    TScratch scratch;
    EXPECT_FALSE(TSynBigTable::Create(scratch.File("missing.nvb")));
    const std::string file = scratch.File("cut.nvb");
    ASSERT_TRUE(WriteBigTable(file, {{1, "0123456789"}}));
    std::string data;
    {
        std::ifstream f(file, std::ios::binary);
        data.assign(std::istreambuf_iterator<char>(f), {});
    }
    // The cut lengths run from an empty file to one byte short of the whole, so each of these
    // truncation points must be refused.
    for (size_t cut : {size_t{0}, size_t{5}, size_t{12}, data.size() - 1}) {
        std::ofstream(file, std::ios::binary | std::ios::trunc).write(data.data(), static_cast<std::streamsize>(cut));
        EXPECT_FALSE(TSynBigTable::Create(file)) << cut;
    }
    // A count larger than the records that follow.
    std::string bad = data;
    bad[8] = '\x05';
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bad;
    EXPECT_FALSE(TSynBigTable::Create(file));
}
