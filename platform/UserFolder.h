#pragma once
// The user's own folder inside a folder that others may write (/tmp).
#include <string>

// Names tried after base/name: base/name-1 ... base/name-<this>.
constexpr int kUserFolderTries = 255;

// base/name, else the first of base/name-1, base/name-2, ... that is a
// folder of this user with mode 0700 and not a link. When none is, the
// first of them that is missing is made with mode 0700. A name another user
// holds, a link, a file or a folder open to others is passed over and left
// alone, so every process of the user asking for the same base and name
// meets in the same folder and no other user can take it. Empty when no
// name is usable; refused (when given) says why base/name was passed over.
std::string UserPrivateFolder(const std::string& base, const std::string& name, std::string* refused = nullptr);

// Why dir is not a private folder of this user (lstat: a link is refused);
// empty when it is one.
std::string WhyNotPrivateFolder(const std::string& dir);
