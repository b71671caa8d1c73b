#include "platform/UserFolder.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::string WhyNotPrivateFolder(const std::string& dir)
{
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0)
        return std::strerror(errno);
    if (S_ISLNK(st.st_mode))
        return "it is a symbolic link";
    if (!S_ISDIR(st.st_mode))
        return "it is not a folder";
    if (st.st_uid != ::getuid())
        return "it belongs to another user (" + std::to_string(st.st_uid) + ")";
    if ((st.st_mode & 07777) != 0700)
        return "others may use it (mode " + std::to_string((st.st_mode >> 6) & 7) +
               std::to_string((st.st_mode >> 3) & 7) + std::to_string(st.st_mode & 7) + ")";
    return std::string();
}

std::string UserPrivateFolder(const std::string& base, const std::string& name, std::string* refused)
{
    auto nth = [&](int i) { return base + "/" + name + (i == 0 ? std::string() : "-" + std::to_string(i)); };
    const std::string first = nth(0);
    const std::string why = WhyNotPrivateFolder(first);
    if (why.empty())
        return first;
    struct stat st {};
    const bool missing = ::lstat(first.c_str(), &st) != 0 && errno == ENOENT;
    if (refused)
        *refused = missing ? std::string() : why;
    // One made earlier (while base/name was taken) is used again, whatever
    // has become of the names before it since.
    for (int i = 1; i <= kUserFolderTries; ++i)
        if (WhyNotPrivateFolder(nth(i)).empty())
            return nth(i);
    for (int i = 0; i <= kUserFolderTries; ++i) {
        const std::string dir = nth(i);
        if (::mkdir(dir.c_str(), 0700) == 0) {
            // The umask may have narrowed it; never through a link put in its place.
            const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd >= 0) {
                if (::fstat(fd, &st) == 0 && st.st_uid == ::getuid())
                    (void)::fchmod(fd, 0700);
                ::close(fd);
            }
        } else if (errno != EEXIST) {
            return std::string();
        }
        // Made here or by another of the user's processes a moment ago.
        if (WhyNotPrivateFolder(dir).empty())
            return dir;
    }
    return std::string();
}
