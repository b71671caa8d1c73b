#pragma once
// Registry store: a small file-backed tree of keys and typed values with a
// machine-wide root and a per-user root. Each root is one text file,
// "registry.txt", in its folder:
//   per user:    $DORVIK_REGISTRY_USER, else $XDG_CONFIG_HOME/Norvel/Registry
//                ($HOME/.config when XDG_CONFIG_HOME is unset);
//   machine:     $DORVIK_REGISTRY_MACHINE, else the first of $XDG_DATA_DIRS
//                (/usr/local/share when unset) + /Norvel/Registry.
// The machine root is writable only where the file system lets the user
// write. Key paths use "\" between levels (leading, trailing and doubled
// separators are ignored); key and value names compare case-insensitively
// (ASCII) and keep the case they were created with. Reading never creates
// anything; every change rewrites the file through a new file renamed into
// place, under an advisory lock, so a reader sees either the old or the new
// store. Lines the reader cannot understand are skipped.
#include <cstdint>
#include <string>
#include <vector>

enum class TRegRoot { CurrentUser, LocalMachine };
inline constexpr TRegRoot HKEY_CURRENT_USER = TRegRoot::CurrentUser;
inline constexpr TRegRoot HKEY_LOCAL_MACHINE = TRegRoot::LocalMachine;

enum class TRegValueType { String, DWord, Binary };

struct TRegValue {
    TRegValueType type = TRegValueType::String;
    std::string text;            // String: UTF-8 text
    std::uint32_t dword = 0;     // DWord
    std::string bytes;           // Binary: raw bytes

    static TRegValue FromString(std::string s);
    static TRegValue FromDWord(std::uint32_t v);
    static TRegValue FromBinary(std::string b);
    // Size of the value's data as the Windows registry counts it: UTF-16
    // units of a String with its terminating zero, 4 for a DWord.
    std::size_t DataSize() const;
};

// The store file of a root (the folder need not exist).
std::string RegistryStorePath(TRegRoot root);

bool RegistryKeyExists(TRegRoot root, const std::string& key);
// Creates the key and its missing parents; false when the store cannot be written.
bool RegistryCreateKey(TRegRoot root, const std::string& key);
// False when the key or the value is missing (or the store cannot be read).
bool RegistryReadValue(TRegRoot root, const std::string& key, const std::string& name,
                       TRegValue& value);
// Creates the key when missing; false when the store cannot be written.
bool RegistryWriteValue(TRegRoot root, const std::string& key, const std::string& name,
                        const TRegValue& value);
// False when nothing was deleted.
bool RegistryDeleteValue(TRegRoot root, const std::string& key, const std::string& name);
// Deletes the key with its values and subkeys.
bool RegistryDeleteKey(TRegRoot root, const std::string& key);
// Names in the order they were created.
std::vector<std::string> RegistryValueNames(TRegRoot root, const std::string& key);
std::vector<std::string> RegistrySubKeyNames(TRegRoot root, const std::string& key);
