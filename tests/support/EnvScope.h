#pragma once
// Environment variables set for a scope: each set remembers the value it
// replaced, and Restore (or the end of the scope) puts them back, the last
// set first.
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class TEnvScope {
public:
    TEnvScope() = default;
    TEnvScope(const TEnvScope&) = delete;
    TEnvScope& operator=(const TEnvScope&) = delete;
    ~TEnvScope() { Restore(); }

    // A null value unsets the variable.
    void Set(const std::string& name, const char* value)
    {
        const char* old = std::getenv(name.c_str());
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        if (value)
            ::setenv(name.c_str(), value, 1);
        else
            ::unsetenv(name.c_str());
    }
    void Set(const std::string& name, const std::string& value) { Set(name, value.c_str()); }

    void Restore()
    {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second)
                ::setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                ::unsetenv(it->first.c_str());
        }
        saved_.clear();
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};
