/*
 * Creates, tightens and replaces files and folders that only their owner may use. The ensure
 * functions create what is missing and then pass it through tighten(), since a mode given at
 * creation does nothing for what already exists. replace_private_file() writes a complete copy
 * beside the target and renames it into place.
 */
#include "settings/private_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace fs = std::filesystem;

namespace {

constexpr mode_t kPrivateFolderMode = 0700;

// Takes group and other rights away; leaves a mode that is already tighter.
void tighten(const fs::path& path, mode_t wanted) {
    struct stat now {};
    if (lstat(path.c_str(), &now) != 0 || S_ISLNK(now.st_mode) || now.st_uid != geteuid()) {
        return; // a link or someone else's file is not ours to change
    }
    // Acts only when group or others have a right: 0644 with 0600 wanted becomes 0600, while 0400
    // stays.
    if ((now.st_mode & 077) != 0) {
        chmod(path.c_str(), (now.st_mode & wanted) | (wanted & 0700));
    }
}

} // namespace

bool ensure_private_directory(const fs::path& folder) {
    if (folder.empty()) {
        return false;
    }
    std::error_code error;
    if (!fs::is_directory(folder, error)) {
        // A root is its own parent, which ends the recursion. Parents that already exist keep
        // their mode.
        if (folder.has_parent_path() && folder.parent_path() != folder &&
            !fs::is_directory(folder.parent_path(), error)) {
            if (!ensure_private_directory(folder.parent_path())) {
                return false;
            }
        }
        // EEXIST is no failure yet, as another process may have just made the folder; the last
        // check decides whether it is one.
        if (mkdir(folder.c_str(), kPrivateFolderMode) != 0 && errno != EEXIST) {
            return false;
        }
    }
    tighten(folder, kPrivateFolderMode);
    return fs::is_directory(folder, error);
}

void tighten_private_file(const fs::path& file) {
    tighten(file, kPrivateFileMode);
}

bool ensure_private_file(const fs::path& file) {
    // Without O_TRUNC existing contents stay, and O_NOFOLLOW makes a symbolic link fail.
    const int fd =
        open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, kPrivateFileMode);
    if (fd < 0) {
        return false;
    }
    close(fd);
    tighten_private_file(file);
    return true;
}

// The temporary name is fixed, so two calls for the same file must not overlap; Drafts holds
// write_lock_ for this.
bool replace_private_file(const fs::path& file, std::string_view bytes) {
    const fs::path temporary = file.string() + ".tmp";
    const int fd =
        open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kPrivateFileMode);
    if (fd < 0) {
        return false;
    }
    size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A write of 0 bytes also ends the loop, which would otherwise never finish.
        if (n <= 0) {
            break;
        }
        written += static_cast<size_t>(n);
    }
    // Flushed before the rename, so that the name never moves to contents the disk does not have
    // yet.
    const bool complete = written == bytes.size() && fsync(fd) == 0;
    // close() comes first so that the descriptor is released even after a failed write.
    if (close(fd) != 0 || !complete || rename(temporary.c_str(), file.c_str()) != 0) {
        unlink(temporary.c_str());
        return false;
    }
    return true;
}
