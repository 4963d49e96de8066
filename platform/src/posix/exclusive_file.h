// A file descriptor owned by one object, and the exclusive creation of a new file beside another
// one, which the writers of files that others may read use to take the old file's place.
#pragma once

#include <string>
#include <utility>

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

// Creates "<path>.<16 hexadecimal digits>.tmp", a name that no file had, in the path's folder:
// exclusively and never through a link, so that nothing that someone else put in the folder is
// opened in its place, with mode 0666 under the umask. The name is unguessable where the system
// gives randomness. A closed descriptor with errno set when no file could be made; temporary
// then holds the last name tried, or nothing.
Descriptor CreateExclusiveSibling(const std::string& path, std::string& temporary) noexcept;

}  // namespace tq::posix
