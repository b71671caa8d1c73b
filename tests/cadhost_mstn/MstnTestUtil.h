/*
 * Each TScratch owns an empty folder under the system temp directory, named from the process ID
 * and a per-process counter so that two scratches get different names; the folder and everything
 * in it is removed when the scratch is destroyed.
 */
#pragma once
// Scratch folders and small file helpers for the MicroStation tests.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "tools/cadhost/mstn/MstnHost.h"

class TScratch {
public:
    TScratch() {
        static int n = 0;
        dir_ = std::filesystem::temp_directory_path() /
               ("mstn_test_" + std::to_string(::getpid()) + "_" + std::to_string(++n));
        // Clears anything left under the same name before the folder is created, so each test
        // starts with an empty folder.
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    ~TScratch() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    std::string Path(const std::string& name) const { return (dir_ / name).string(); }

private:
    std::filesystem::path dir_;
};

inline std::string ReadAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

inline void WriteAll(const std::string& path, const std::string& text) {
    std::ofstream f(path, std::ios::binary);
    f << text;
}
