#include "import/ErrorLog.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace importing {

namespace {

bool writeAll(int fd, const std::string& bytes) noexcept {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

bool writeErrorLog(const std::filesystem::path& file, const std::vector<std::string>& names) noexcept {
    try {
        std::string content;
        for (const std::string& name : names) content += name + "\r\n";
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) return false;
        const bool written = writeAll(fd, content);
        return ::close(fd) == 0 && written;
    } catch (...) {
        return false;
    }
}

}  // namespace importing
