/*
 * Gives tests a unique temporary folder that is removed when the object is destroyed. TEnvGuard
 * records a variable's earlier value, or its absence, before each change and restores all of them
 * in its destructor. ReadAll and WriteAll read and replace whole files in binary mode.
 */
#pragma once
// Scratch folders and environment variables restored after each test.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

class TScratchDir {
public:
    TScratchDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "dorvik-test-XXXXXX").string();
        // mkdtemp replaces the Xs in place; if it fails, path_ is left empty.
        path_ = ::mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~TScratchDir()
    {
        std::error_code ec;
        // Gives the owner full rights on the folder itself first, so a test that removed them does
        // not block the removal. The error code swallows any failure.
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(path_, ec);
    }
    TScratchDir(const TScratchDir&) = delete;
    TScratchDir& operator=(const TScratchDir&) = delete;
    const std::string& Path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

class TEnvGuard {
public:
    ~TEnvGuard()
    {
        // Restored in reverse order, so a variable set twice ends up with its first saved value.
        // Example: X unset, then Set(X,a) and Set(X,b), saves [absent, a]; the reverse pass sets a
        // and then unsets X.
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second)
                ::setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                ::unsetenv(it->first.c_str());
        }
    }
    void Set(const std::string& name, const std::string& value)
    {
        Save(name);
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    void Unset(const std::string& name)
    {
        Save(name);
        ::unsetenv(name.c_str());
    }

private:
    void Save(const std::string& name)
    {
        const char* v = std::getenv(name.c_str());
        // nullopt marks an absent variable, which is different from one set to an empty string.
        saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// A missing or unreadable file gives an empty string.
inline std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteAll(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}
