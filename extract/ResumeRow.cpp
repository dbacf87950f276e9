/*
 * Decides whether a file already at a row's target is that row's content, and if so finishes the
 * extraction without writing it again. The BLOB is streamed through a sink that reads the same
 * stretch of the file and compares the two, so neither is held whole for the comparison. Only a
 * full match goes on to the flush, the folder entry and the placeholder, in that order.
 */
#include "extract/ResumeRow.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "fileio/FileDescriptor.h"
#include "fileio/FileError.h"
#include "fileio/ReadAll.h"

namespace extract {

namespace {

using Outcome = runs::Outcome;

// Ends the BLOB's stream at the first byte that differs.
struct FirstDifference {
    std::uint64_t offset;
};

struct Unreadable {
    int error;
};

// Empty when the file holds the BLOB's bytes; otherwise why not.
std::string differenceFromBlob(ExtractedRow& row, int fd, std::uint64_t fileSize) {
    // Compared before any content is read, so a file of another size costs no streaming.
    const std::uint64_t blobSize = row.length();
    if (blobSize != fileSize)
        return "the file has " + std::to_string(fileSize) + " bytes, the attachment " +
               std::to_string(blobSize);
    std::vector<char> onDisk;
    std::uint64_t offset = 0;
    try {
        const dataset::BlobCopy copy = row.copyTo([&](const char* data, std::size_t size) {
            // Grows to the largest piece seen and is then reused.
            onDisk.resize(std::max(onDisk.size(), size));
            const ssize_t filled = fileio::readAllAt(fd, onDisk.data(), size, offset);
            // errno is stored in the exception at once, since cleanup during unwinding could
            // overwrite it.
            if (filled < 0) throw Unreadable{errno};
            const auto split = std::mismatch(data, data + filled, onDisk.data());
            // A short read counts as a difference too: at offset 1000, a piece of 100 bytes with
            // only 60 equal ones read from the file stops at data + 60 and reports offset 1060.
            if (split.first != data + size)
                throw FirstDifference{offset + static_cast<std::uint64_t>(split.first - data)};
            offset += size;
        });
        // Matching pieces alone prove nothing about a stream that ended early, so the totals are
        // checked as well.
        if (copy.length != fileSize || copy.written != fileSize)
            return "the attachment changed its length while it was read";
    } catch (const FirstDifference& difference) {
        return "differs at byte offset " + std::to_string(difference.offset);
    } catch (const Unreadable& failure) {
        return std::string("the file cannot be read: ") + std::strerror(failure.error);
    }
    return {};
}

}  // namespace

RowEnd resumeRow(ExtractedRow& row, FolderFlushes& flushes, const std::string& target) {
    if (row.onlyA()) return {Outcome::Skip, "already extracted"};

    // Non-blocking, so that a FIFO standing at the target cannot hang the run.
    const fileio::FileDescriptor file(::open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!file.valid())
        return {Outcome::Differs, std::string("the file cannot be read: ") + std::strerror(errno)};
    struct stat info{};
    if (::fstat(file.get(), &info) != 0)
        return {Outcome::Differs, std::string("the file cannot be read: ") + std::strerror(errno)};
    if (!S_ISREG(info.st_mode)) return {Outcome::Differs, "not a regular file"};

    std::string difference = differenceFromBlob(row, file.get(), static_cast<std::uint64_t>(info.st_size));
    if (!difference.empty()) return {Outcome::Differs, std::move(difference)};

    // The earlier run may have ended before its file reached the disk: the row's "A" needs it there.
    if (::fsync(file.get()) != 0)
        throw fileio::FileError(fileio::FileError::Kind::Write, target, std::strerror(errno));
    // Noted before the row changes, so that a commit carrying the placeholder flushes the folder
    // first.
    flushes.add(target);
    row.setPlaceholder();
    return {Outcome::Resume, {}};
}

}  // namespace extract
