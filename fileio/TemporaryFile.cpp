/*
 * Makes files under random hidden names and recognises such names later. The constructor and
 * isTemporaryName must agree on the shape, a prefix and 16 lowercase hex digits, or leftovers
 * would not be found. The path also marks ownership: while it is not empty, the destructor unlinks
 * it.
 */
#include "fileio/TemporaryFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <random>
#include <system_error>
#include <utility>

namespace fileio {

namespace {

constexpr std::size_t kSuffixLength = 16;

}  // namespace

bool isTemporaryName(std::string_view name) noexcept {
    for (const std::string_view prefix :
         {kExtractTemporaryPrefix, kMoveTemporaryPrefix, kReasonTemporaryPrefix}) {
        if (!name.starts_with(prefix) || name.size() != prefix.size() + kSuffixLength) continue;
        const std::string_view suffix = name.substr(prefix.size());
        return std::all_of(suffix.begin(), suffix.end(),
                           [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
    }
    return false;
}

TemporaryFile::TemporaryFile(const std::string& folder, const char* prefix) {
    // Seeded once: a new seed and engine per file cost more than the file's own system calls.
    thread_local std::mt19937_64 pick{std::random_device{}()};
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[kSuffixLength + 1];
        // Padded with zeros to the full length, so 255 becomes 00000000000000ff; the extra byte of
        // the array holds the terminator.
        std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(pick()));
        std::string name = folder + "/" + prefix + suffix;
        fd_ = FileDescriptor(::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (fd_.valid()) {
            path_ = std::move(name);
            return;
        }
        // O_EXCL reports a taken name as EEXIST, the one failure that another random name can
        // cure.
        if (errno != EEXIST) return;
    }
}

TemporaryFile::~TemporaryFile() {
    if (fd_.valid()) fd_.close();
    if (!path_.empty()) ::unlink(path_.c_str());
}

void TemporaryFile::closeFile() {
    if (!fd_.close()) throw std::system_error(errno, std::generic_category());
}

}  // namespace fileio
