// Owned descriptors, the files that may be read, and new files made beside the ones they replace.
#include "safe_files.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <ctime>

namespace tq::posix {

Descriptor::~Descriptor() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

bool Descriptor::Close() noexcept {
    const int fd = std::exchange(fd_, -1);
    return fd < 0 || ::close(fd) == 0;
}

DWORD ReadRefusal(const struct stat& status) noexcept {
    if (S_ISDIR(status.st_mode)) {
        return ERROR_ACCESS_DENIED;
    }
    return S_ISREG(status.st_mode) ? ERROR_SUCCESS : ERROR_BAD_FILE_TYPE;
}

namespace {

// A number that another user of the folder cannot guess, so that the new file's name cannot be
// taken before it is made; the exclusive creation keeps the file safe even then.
std::uint64_t UnguessableNumber() noexcept {
    std::uint64_t number = 0;
    if (::getentropy(&number, sizeof number) == 0) {
        return number;
    }
    // Without the system's randomness the number is still this process's own at this moment.
    static std::atomic<std::uint64_t> calls{0};
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    constexpr std::uint64_t kSpread = 0x9E3779B97F4A7C15ULL;
    return (static_cast<std::uint64_t>(::getpid()) << 40U) ^
           (static_cast<std::uint64_t>(now.tv_sec) << 20U) ^
           static_cast<std::uint64_t>(now.tv_nsec) ^ (calls.fetch_add(1) * kSpread);
}

// Throws std::bad_alloc.
std::string TemporaryName(const std::string& path) {
    constexpr unsigned kBitsPerDigit = 4;
    constexpr unsigned kDigits = 16;
    const std::uint64_t number = UnguessableNumber();
    std::string name = path;
    name += '.';
    for (unsigned digit = kDigits; digit-- > 0;) {
        name += "0123456789abcdef"[(number >> (digit * kBitsPerDigit)) & 0xFU];
    }
    name += ".tmp";
    return name;
}

constexpr int kTemporaryNameAttempts = 100;

}  // namespace

Descriptor CreateExclusiveSibling(const std::string& path, std::string& temporary) noexcept {
    for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
        try {
            temporary = TemporaryName(path);
        } catch (...) {
            errno = ENOMEM;
            return Descriptor();
        }
        Descriptor created(
            ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (created.IsOpen() || errno != EEXIST) {
            return created;
        }
    }
    return Descriptor();
}

}  // namespace tq::posix
