// Preloaded into the application by tests: every fsync and fdatasync takes SLOW_FSYNC_MS milliseconds longer, as
// on a slow disk, and first appends a line "<call> <path of the file>" to the file SLOW_FSYNC_LOG (when set), so
// that a test knows which flush is under way; the line ends in " [main thread]" when the process's first thread,
// the one Qt's interface runs on, made the call. With SLOW_FSYNC_WHILE set to a path, flushes are slow only while
// that file exists, so that a program can start at full speed; with SLOW_FSYNC_UNDER set to a folder, only the
// flushes of files under it are slow.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

void slowDown(const char* call, int flushed) {
    char line[4096 + 32];
    std::size_t length = std::strlen(call);
    std::memcpy(line, call, length);
    line[length++] = ' ';
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", flushed);
    const char* path = line + length;
    const ssize_t target = readlink(link, line + length, 4096);
    const std::size_t pathLength = target > 0 ? std::size_t(target) : 0;
    length += pathLength;
    if (gettid() == getpid()) {
        static constexpr char kMainThread[] = " [main thread]";
        std::memcpy(line + length, kMainThread, sizeof kMainThread - 1);
        length += sizeof kMainThread - 1;
    }
    line[length++] = '\n';
    const char* log = std::getenv("SLOW_FSYNC_LOG");
    if (log != nullptr) {
        // One write of the whole line, so that lines from two threads never mix.
        const int fd = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0) {
            [[maybe_unused]] const ssize_t written = write(fd, line, length);
            close(fd);
        }
    }
    const char* gate = std::getenv("SLOW_FSYNC_WHILE");
    if (gate != nullptr && access(gate, F_OK) != 0) {
        return;
    }
    const char* under = std::getenv("SLOW_FSYNC_UNDER");
    if (under != nullptr && (pathLength < std::strlen(under) || std::strncmp(path, under, std::strlen(under)) != 0)) {
        return;
    }
    const char* milliseconds = std::getenv("SLOW_FSYNC_MS");
    const long delay = milliseconds != nullptr ? std::strtol(milliseconds, nullptr, 10) : 0;
    timespec rest{delay / 1000, (delay % 1000) * 1000000L};
    // A signal handled meanwhile does not make the disk faster.
    while (nanosleep(&rest, &rest) != 0 && errno == EINTR) {
    }
}

} // namespace

extern "C" int fsync(int fd) {
    static int (*real)(int) = nullptr;
    if (real == nullptr) {
        real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fsync"));
    }
    const int saved = errno;
    slowDown("fsync", fd);
    errno = saved;
    return real(fd);
}

extern "C" int fdatasync(int fd) {
    static int (*real)(int) = nullptr;
    if (real == nullptr) {
        real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fdatasync"));
    }
    const int saved = errno;
    slowDown("fdatasync", fd);
    errno = saved;
    return real(fd);
}
