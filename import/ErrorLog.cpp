/*
 * Writes the list of names in one go and turns every failure, an exception included, into false.
 * Opening empties the old file first, so a failed write does not bring it back.
 */
#include "import/ErrorLog.h"

#include <fcntl.h>
#include <unistd.h>

#include <system_error>

#include "fileio/FileDescriptor.h"
#include "fileio/WriteAll.h"

namespace import {

bool writeErrorLog(const std::filesystem::path& file, const std::vector<std::string>& names) noexcept {
    try {
        std::string content;
        for (const std::string& name : names) content += name + "\r\n";
        fileio::FileDescriptor fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        if (!fd.valid()) return false;
        bool written = true;
        try {
            fileio::writeAll(fd.get(), content.data(), content.size());
        } catch (const std::system_error&) {
            written = false;
        }
        // close() stands first so that it runs even after a failed write.
        return fd.close() && written;
    } catch (...) {
        return false;
    }
}

}  // namespace import
