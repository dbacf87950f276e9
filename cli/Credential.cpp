#include "cli/Credential.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "fileio/FileDescriptor.h"
#include "fileio/ReadAll.h"

namespace cli {

Credential systemdCredential(const std::string& id) {
    Credential credential;
    const char* folder = std::getenv("CREDENTIALS_DIRECTORY");
    if (folder == nullptr || *folder == '\0') return credential;
    const std::string path = std::string(folder) + "/" + id;
    const auto unreadable = [&](const char* why) {
        credential.found = true;
        credential.problem = "The password credential " + path + " cannot be read: " + why;
        return credential;
    };

    const fileio::FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    // Another credential of the service may be there without this one: then the
    // password comes from where it comes without systemd.
    if (!fd.valid() && (errno == ENOENT || errno == ENOTDIR)) return credential;
    if (!fd.valid()) return unreadable(std::strerror(errno));
    struct stat status{};
    if (::fstat(fd.get(), &status) != 0) return unreadable(std::strerror(errno));
    if (!S_ISREG(status.st_mode)) return unreadable("not a regular file");

    std::string value(static_cast<std::size_t>(status.st_size), '\0');
    const ssize_t got = fileio::readAllAt(fd.get(), value.data(), value.size(), 0);
    if (got < 0) return unreadable(std::strerror(errno));
    value.resize(static_cast<std::size_t>(got));
    // "echo secret > file" ends the password with a newline that is not part of it.
    if (!value.empty() && value.back() == '\n') value.pop_back();
    credential.found = true;
    credential.value = std::move(value);
    return credential;
}

}  // namespace cli
