// Message lookups in a large language file, replacing in long texts and
// field splitting of coordinate lines.
#include "foundation/Encoding.h"
#include "foundation/Funkcje.h"
#include "foundation/IniFile.h"
#include "foundation/MyUtls.h"
#include "foundation/SafeFile.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace {

// A language file of 2000 messages with Polish letters, in Windows-1250.
struct TBenchDir {
    // The directory made by mkdtemp below; the destructor removes it with everything in it, and
    // the error_code overload keeps a failed removal from throwing out of the destructor.
    std::string dir;
    std::string file;
    ~TBenchDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

// The function-local static builds the directory and file on the first call only, and every later
// call returns the same path.
const std::string& LanguageFile()
{
    static const TBenchDir bench = [] {
        std::string dir = (std::filesystem::temp_directory_path() / "dorvik-bench-XXXXXX").string();
        // mkdtemp replaces the trailing XXXXXX inside dir's own buffer, so dir names the created
        // directory afterwards; without it no benchmark can run, hence the abort.
        if (!::mkdtemp(dir.data()))
            std::abort();
        // The 1000 keys of [Translations] come before [Messages], so a lookup in [Messages] has
        // the whole first section ahead of it in the file.
        std::string text = "[Translations]\r\n";
        for (int i = 0; i < 1000; ++i)
            text += "Form" + std::to_string(i) + ".Button.Caption=Przycisk żółty " + std::to_string(i) + "\r\n";
        text += "[Messages]\r\n";
        for (int i = 0; i < 2000; ++i)
            text += "msg" + std::to_string(i) + "=Komunikat zażółć gęślą jaźń #13 numer " + std::to_string(i) + "\r\n";
        std::string file = dir + "/bench.lng";
        // The literals are UTF-8; Utf8ToAnsi converts the whole text before it is written.
        if (!WriteFileAtomically(file, Utf8ToAnsi(text)))
            std::abort();
        return TBenchDir{dir, file};
    }();
    return bench.file;
}

// msg1999 is the last key written to the file.
void BM_IniReadStringLastKey(benchmark::State& state)
{
    // The file is opened once outside the loop, so only ReadString is timed.
    TIniFile ini(LanguageFile());
    for (auto _ : state)
        benchmark::DoNotOptimize(ini.ReadString("Messages", "msg1999", ""));
}
BENCHMARK(BM_IniReadStringLastKey);

void BM_ReplaceAllLongText(benchmark::State& state)
{
    // 100000 lines of 24 bytes make 2,400,000 bytes, with 200000 semicolons to replace.
    std::string base;
    for (int i = 0; i < 100000; ++i)
        base += "5724512.12;7523411.45;\r\n";
    for (auto _ : state) {
        // Each pass copies the untouched text, so every ReplaceAll has all 200000 semicolons to
        // replace; the copy is timed with it.
        std::string s = base;
        ReplaceAll(s, ";", " ");
        benchmark::DoNotOptimize(s);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(base.size()));
}
BENCHMARK(BM_ReplaceAllLongText);

// Both GetField calls are timed together, and the second one also parses its field with
// StrToFloatTolerant.
void BM_FieldsOfACoordinateLine(benchmark::State& state)
{
    const std::string line = "P12  5724512.123  7523411.456  123.45  \"opis punktu\"";
    for (auto _ : state) {
        benchmark::DoNotOptimize(GetField(line, 0, 3));
        benchmark::DoNotOptimize(StrToFloatTolerant(GetField(line, 0, 2)));
    }
}
BENCHMARK(BM_FieldsOfACoordinateLine);

} // namespace

BENCHMARK_MAIN();
