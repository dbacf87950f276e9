/*
 * Tells whether stored bytes equal a regular file by reading both sides in step. The two public
 * functions differ in where the stored bytes come from, a BLOB reader or a string in memory. Each
 * hands a length and a fill callback to compareWithFile, which opens the file, compares lengths
 * and then walks both sides chunk by chunk. The callback keeps its own position and can only go
 * forward, while the file is read at an explicit offset that must keep pace with it.
 */
#include "verify/BlobFileComparison.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "db/Blob.h"
#include "fileio/FileDescriptor.h"
#include "fileio/ReadAll.h"

namespace verify {

namespace {

// Both sides are asked for this same count, and a fill shorter than it is taken as the end of the
// stored bytes.
constexpr std::size_t kChunk = 256 * 1024;

BlobFileComparison unreadable(const std::string& why) {
    return {BlobFileComparison::Result::Unreadable, "the file cannot be read: " + why};
}

BlobFileComparison differs(std::string difference) {
    return {BlobFileComparison::Result::Differs, std::move(difference)};
}

// The stored side: its length, then its bytes through fill(buffer, size), which fills the buffer as far
// as the bytes go.
template <class Fill>
BlobFileComparison compareWithFile(std::uint64_t blobSize, Fill&& fill, const std::string& path) {
    // Non-blocking, so that a FIFO named like a picture cannot hang the run; a regular file ignores it.
    const fileio::FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!file.valid()) return unreadable(std::strerror(errno));
    struct stat info{};
    // Asked of the open descriptor, not the path, so the file measured is the file read even if
    // the name is replaced meanwhile.
    if (::fstat(file.get(), &info) != 0) return unreadable(std::strerror(errno));
    if (!S_ISREG(info.st_mode)) return unreadable("not a regular file");
    const auto fileSize = static_cast<std::uint64_t>(info.st_size);

    if (blobSize != fileSize) {
        char first = 0;
        // Reached only when the lengths differ, so a one-byte file holding "A" is compared like
        // any other.
        if (blobSize == 1 && fill(&first, 1) == 1 && first == 'A')
            return {BlobFileComparison::Result::Extracted,
                    "holds the placeholder \"A\": its content was extracted"};
        return differs("has " + std::to_string(blobSize) + " bytes in its BLOB, the file " +
                       std::to_string(fileSize));
    }

    std::vector<char> stored(kChunk);
    std::vector<char> onDisk(kChunk);
    std::uint64_t offset = 0;
    for (;;) {
        const std::size_t fromBlob = fill(stored.data(), kChunk);
        const ssize_t fromFile = fileio::readAllAt(file.get(), onDisk.data(), kChunk, offset);
        if (fromFile < 0) return unreadable(std::strerror(errno));
        const std::size_t common = std::min(fromBlob, static_cast<std::size_t>(fromFile));
        const auto split = std::mismatch(stored.begin(), stored.begin() + static_cast<std::ptrdiff_t>(common),
                                         onDisk.begin());
        // Equals common when the shared part matches: 262144 bytes from the BLOB against 1000 from
        // a shortened file give 1000, the end of the shorter side.
        const auto at = static_cast<std::uint64_t>(split.first - stored.begin());
        // The file may have changed its length since it was measured: a longer side differs at the shorter's
        // end.
        if (at < common || fromBlob != static_cast<std::size_t>(fromFile))
            return differs("differs at byte offset " + std::to_string(offset + at));
        // Both sides gave the same count here, so a short chunk ends both. A length that is a
        // multiple of kChunk takes one more round, in which both give 0 bytes.
        if (fromBlob < kChunk) return {BlobFileComparison::Result::Equal, {}};
        offset += fromBlob;
    }
}

}  // namespace

BlobFileComparison compareBlobWithFile(db::Database& database, db::Transaction& transaction,
                                       const ISC_QUAD& blob, const std::string& path) {
    db::BlobReader reader(database, transaction, blob);
    return compareWithFile(
        reader.totalLength(), [&](char* buffer, std::size_t size) { return reader.fill(buffer, size); },
        path);
}

BlobFileComparison compareBytesWithFile(const std::string& stored, const std::string& path) {
    std::size_t at = 0;
    return compareWithFile(
        stored.size(),
        [&](char* buffer, std::size_t size) {
            // Gives 0 once the string is used up, which compareWithFile needs to see the end.
            const std::size_t given = std::min(size, stored.size() - at);
            std::memcpy(buffer, stored.data() + at, given);
            at += given;
            return given;
        },
        path);
}

}  // namespace verify
