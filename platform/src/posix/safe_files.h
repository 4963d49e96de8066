// The rules of the platform's readers and writers of files in folders that others may write
// to: a file descriptor owned by one object, only regular files read, and new files created
// exclusively beside the ones whose place they take.
#pragma once

#include <sys/stat.h>

#include <string>
#include <utility>

#include "tqplatform/automation.h"

namespace tq::posix {

class Descriptor {
  public:
    explicit Descriptor(int fd = -1) noexcept : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        Descriptor(std::move(other)).Swap(*this);
        return *this;
    }
    ~Descriptor();

    void Swap(Descriptor& other) noexcept { std::swap(fd_, other.fd_); }
    int Get() const noexcept { return fd_; }
    bool IsOpen() const noexcept { return fd_ >= 0; }
    int Release() noexcept { return std::exchange(fd_, -1); }
    // Closing reports the last write errors of some file systems, so a writer asks for it.
    bool Close() noexcept;

  private:
    int fd_;
};

// ERROR_SUCCESS for a regular file, which may be read; a folder is refused as on Windows, with
// ERROR_ACCESS_DENIED, and anything else with ERROR_BAD_FILE_TYPE, since a FIFO would block
// its reader and a device might never end. Opening with O_NONBLOCK first keeps the open of a
// FIFO from waiting for a writer.
DWORD ReadRefusal(const struct stat& status) noexcept;

// Creates "<path>.<16 hexadecimal digits>.tmp", a name that no file had, in the path's folder:
// exclusively and never through a link, so that nothing that someone else put in the folder is
// opened in its place, with mode 0666 under the umask. The name is unguessable where the system
// gives randomness. A closed descriptor with errno set when no file could be made; temporary
// then holds the last name tried, or nothing.
Descriptor CreateExclusiveSibling(const std::string& path, std::string& temporary) noexcept;

}  // namespace tq::posix
