/*
 * Gives each fuzzer process one temporary folder. The first MakeScratch creates it with
 * subfolders, points the XDG, temp and program-specific environment variables into it, and
 * registers its removal at exit. Path, Spit, Slurp and Remove work on files inside it. Check and
 * Fail abort the process, so the fuzzer keeps the failing input.
 */
#pragma once
// A scratch folder for one fuzzer process: every folder the program uses
// points into it, and it is removed at exit.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace fuzz {

inline std::string& ScratchDir()
{
    // Empty until MakeScratch runs; a function-local static, so it exists before any caller uses
    // it.
    static std::string dir;
    return dir;
}

inline void RemoveScratch()
{
    std::error_code ec;
    // Nothing is removed before the folder exists, and removal errors are ignored.
    if (!ScratchDir().empty())
        std::filesystem::remove_all(ScratchDir(), ec);
}

// Creates the folder and points the program's roots into it.
inline const std::string& MakeScratch()
{
    // Later calls return the same folder and leave the environment alone.
    if (!ScratchDir().empty())
        return ScratchDir();
    const char* tmp = std::getenv("TMPDIR");
    // TMPDIR is read before it is pointed into the scratch folder; unset or empty falls back to
    // /tmp.
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/dorvik-fuzz-XXXXXX";
    // mkdtemp replaces the X's in place; if it fails, the process aborts.
    if (!mkdtemp(templ.data()))
        std::abort();
    ScratchDir() = templ;
    for (const char* sub : {"config", "data", "shared", "temp", "program"})
        std::filesystem::create_directories(templ + "/" + sub);
    setenv("XDG_CONFIG_HOME", (templ + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (templ + "/data").c_str(), 1);
    setenv("XDG_DATA_DIRS", (templ + "/shared").c_str(), 1);
    // From here on, temporary files the program creates land inside the scratch folder.
    setenv("TMPDIR", (templ + "/temp").c_str(), 1);
    setenv("DORVIK_TEMP_DIR", (templ + "/temp").c_str(), 1);
    setenv("DORVIK_PROGRAM_PATH", (templ + "/program/Dorvik").c_str(), 1);
    setenv("DORVIK_REGISTRY_USER", (templ + "/registry-user").c_str(), 1);
    setenv("DORVIK_REGISTRY_MACHINE", (templ + "/registry-machine").c_str(), 1);
    // Registered once, because the early return above skips this on later calls.
    std::atexit(RemoveScratch);
    return ScratchDir();
}

inline std::string Path(const std::string& name) { return MakeScratch() + "/" + name; }

inline void Spit(const std::string& path, std::string_view bytes)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        std::abort();
    // Empty input writes nothing but still creates or truncates the file.
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size())
        std::abort();
    std::fclose(f);
}

inline bool Slurp(const std::string& path, std::string& bytes)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    // When the file cannot be opened, bytes is left as it was.
    if (!f)
        return false;
    bytes.clear();
    char buf[1 << 14];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        bytes.append(buf, n);
    std::fclose(f);
    return true;
}

// The result is ignored, so removing a missing file is harmless.
inline void Remove(const std::string& path) { std::remove(path.c_str()); }

// A broken invariant: print what and stop (libFuzzer keeps the input).
[[noreturn]] inline void Fail(const char* what)
{
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

inline void Check(bool ok, const char* what)
{
    if (!ok)
        Fail(what);
}

}  // namespace fuzz
