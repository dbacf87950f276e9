#include "import/ErrorLog.h"

#include <fcntl.h>
#include <unistd.h>

#include <system_error>

#include "fileio/WriteAll.h"

namespace import {

bool writeErrorLog(const std::filesystem::path& file, const std::vector<std::string>& names) noexcept {
    try {
        std::string content;
        for (const std::string& name : names) content += name + "\r\n";
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) return false;
        bool written = true;
        try {
            fileio::writeAll(fd, content.data(), content.size());
        } catch (const std::system_error&) {
            written = false;
        }
        return ::close(fd) == 0 && written;
    } catch (...) {
        return false;
    }
}

}  // namespace import
