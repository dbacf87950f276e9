#include "cli/FailedFiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string_view>
#include <system_error>

#include "fileio/DurableNames.h"
#include "fileio/TemporaryFile.h"
#include "fileio/WriteAll.h"

namespace cli {

namespace {

constexpr std::size_t kNameMax = 255;

std::string now() {
    const std::time_t seconds = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S %z", &local);
    return text;
}

// Written under a temporary name, flushed, then renamed over what an earlier failure of the same
// name left: the reason file always speaks of the latest. The folder is flushed before the scan
// follows, so that no power cut leaves the scan there without its reason.
void writeReason(const std::string& target, const std::string& folder, const std::string& text) {
    fileio::TemporaryFile file(folder, fileio::kReasonTemporaryPrefix);
    if (!file.created())
        throw std::system_error(errno, std::generic_category(), "create a file in " + folder);
    fileio::writeAll(file.fd(), text.data(), text.size());
    if (::fsync(file.fd()) != 0) throw std::system_error(errno, std::generic_category(), "flush " + target);
    file.closeFile();
    if (::rename(file.path().c_str(), target.c_str()) != 0)
        throw std::system_error(errno, std::generic_category(), "name " + target);
    file.keep();
    if (const int failure = fileio::flushFolder(folder); failure != 0)
        throw std::system_error(failure, std::generic_category(), "flush folder " + folder);
}

std::string reasonFileName(const std::string& name, std::size_t nameMax) {
    constexpr std::string_view kSuffix = ".reason";
    if (name.size() + kSuffix.size() <= nameMax) return name + std::string(kSuffix);
    // FNV-1a: the same name gives the same file in every run and every build.
    std::uint64_t hash = 14695981039346656037ULL;
    for (const char byte : name) hash = (hash ^ static_cast<unsigned char>(byte)) * 1099511628211ULL;
    char digits[17];
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(hash));
    const std::string tail = std::string("~") + digits + std::string(kSuffix);
    return name.substr(0, nameMax > tail.size() ? nameMax - tail.size() : 0) + tail;
}

}  // namespace

fileio::MoveResult moveToFailed(const std::string& path, const std::string& name,
                                const std::string& failedDir, const std::string& reason,
                                const fileio::FileStamp& stamp) {
    const std::string target = failedDir + "/" + name;
    struct stat info{};
    // An identical file there is this one, moved before a power cut took FOLDER's flush: its reason
    // stands beside it, and the move only has to remove this copy, as a move to DONE does.
    if (::lstat(target.c_str(), &info) == 0) return fileio::moveFile(path, target, stamp);
    const long nameMax = ::pathconf(failedDir.c_str(), _PC_NAME_MAX);
    const std::string reasonFile =
        failedDir + "/" + reasonFileName(name, nameMax > 0 ? static_cast<std::size_t>(nameMax) : kNameMax);
    try {
        writeReason(reasonFile, failedDir,
                    "file: " + name + "\nreason: " + reason + "\ntime: " + now() + "\n");
    } catch (const std::system_error& failure) {
        return {false, std::string("cannot write its reason: ") + failure.what()};
    }
    fileio::MoveResult result = fileio::moveFile(path, target, stamp);
    if (!result.moved) ::unlink(reasonFile.c_str());
    return result;
}

}  // namespace cli
