/*
 * Moves a file by rename where it can, and by a checked copy where the two names are on different
 * file systems. moveFile compares the stamp first, tries the rename and lets errno choose the way
 * on: EEXIST leads to a comparison with the file already there, EXDEV to the copy. On both of
 * these ways the source is unlinked only after the target's bytes and name have been flushed. A
 * refusal comes back as a MoveResult with its reason.
 */
#include "fileio/FileMove.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

#include "fileio/DurableNames.h"
#include "fileio/FileDescriptor.h"
#include "fileio/FileError.h"
#include "fileio/FileReader.h"
#include "fileio/ReadAll.h"
#include "fileio/SafeFileWrite.h"
#include "fileio/TemporaryFile.h"
#include "fileio/WriteAll.h"

namespace fileio {

namespace {

// A comparison holds two buffers of this size, 512 KiB together.
constexpr std::size_t kChunk = 256 * 1024;

MoveResult stays(std::string reason) { return {false, std::move(reason)}; }

std::string flushFailure(const std::string& folder, int failure) {
    return "cannot flush folder " + folder + ": " + std::strerror(failure);
}

// True when both regular files hold the same bytes, read side by side in bounded chunks.
bool sameBytes(const std::string& first, const std::string& second) {
    const FileReader reader(first);
    // O_NONBLOCK keeps the open from waiting on a FIFO; the fstat below then refuses whatever is
    // not a regular file.
    const FileDescriptor other(::open(second.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat info{};
    if (!other.valid() || ::fstat(other.get(), &info) != 0 || !S_ISREG(info.st_mode))
        throw FileError(FileError::Kind::Open, second);
    if (static_cast<std::uint64_t>(info.st_size) != reader.size()) return false;
    std::vector<char> buffer(kChunk);
    std::vector<char> otherBuffer(kChunk);
    bool same = true;
    std::uint64_t offset = 0;
    reader.writeTo(
        [&](const char* data, std::size_t size) {
            // The sink has no way to stop the reader, so after the first difference the remaining
            // chunks are passed over.
            if (!same) return;
            // The reader fills a buffer of kChunk bytes, so size never exceeds what otherBuffer
            // holds.
            const ssize_t filled = readAllAt(other.get(), otherBuffer.data(), size, offset);
            if (filled < 0) throw FileError(FileError::Kind::Read, second);
            // Fewer bytes than asked for means that the second file shrank after the fstat, which
            // counts as a difference.
            same =
                static_cast<std::size_t>(filled) == size && std::equal(data, data + size, otherBuffer.data());
            offset += size;
        },
        buffer);
    return same;
}

int syncFile(const std::string& path) {
    // A descriptor open for reading is enough: fsync flushes the file's data, whichever process
    // wrote it.
    const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd.valid()) return errno;
    return ::fsync(fd.get()) == 0 ? 0 : errno;
}

// The name is taken. A file there with the same bytes is the copy of a move that was cut short
// before the source went: made durable, it lets the source go now.
MoveResult nameTaken(const std::string& source, const std::string& target) {
    const MoveResult taken = stays("a file named " + target + " is already there");
    try {
        if (!fileExists(target) || !sameBytes(source, target)) return taken;
    } catch (const FileError&) {
        // A file that cannot be opened or read is treated like a different one, so the source
        // stays.
        return taken;
    }
    const std::string targetFolder = folderOf(target);
    // The bytes, then the name: both must be on disk before the unlink below, or a power cut could
    // lose the only durable copy.
    if (const int failure = syncFile(target); failure != 0)
        return stays("cannot flush " + target + ": " + std::strerror(failure));
    if (const int failure = flushFolder(targetFolder); failure != 0)
        return stays(flushFailure(targetFolder, failure));
    if (::unlink(source.c_str()) != 0)
        return stays("an identical file is at " + target +
                     ", but this one cannot be removed: " + std::strerror(errno));
    MoveResult moved{true, "an identical file was already at " + target};
    // The source is gone by now, so a failed flush adds to the reason but the result stays moved.
    if (const int failure = flushFolder(folderOf(source)); failure != 0)
        moved.reason += "; " + flushFailure(folderOf(source), failure);
    return moved;
}

void copyContent(const std::string& source, int fd) {
    const FileReader reader(source);
    std::vector<char> buffer(kChunk);
    reader.writeTo([fd](const char* data, std::size_t size) { writeAll(fd, data, size); }, buffer);
    // The scanner's time and the file's permissions travel with it, as a rename keeps them.
    struct stat info{};
    if (::stat(source.c_str(), &info) == 0) {
        ::fchmod(fd, info.st_mode & 07777);
        // Set after the last write, which would otherwise leave the time of copying as the
        // modification time. The fsync comes last so that it covers these changes too.
        const timespec times[2] = {info.st_atim, info.st_mtim};
        ::futimens(fd, times);
    }
    if (::fsync(fd) != 0) throw std::system_error(errno, std::generic_category());
}

MoveResult copyAcross(const std::string& source, const std::string& target, const FileStamp& expected) {
    struct stat info{};
    // Looked at before copying, so that a taken name costs no copy. lstat sees a dangling link as
    // well. A name taken during the copy is still refused by the rename below.
    if (::lstat(target.c_str(), &info) == 0) return nameTaken(source, target);
    const std::string targetFolder = folderOf(target);
    TemporaryFile copy(targetFolder, kMoveTemporaryPrefix);
    if (!copy.created())
        return stays("cannot create a file in " + targetFolder + ": " + std::strerror(errno));
    try {
        copyContent(source, copy.fd());
        // Closed before the comparison, since close can still report a failed write.
        copy.closeFile();
        if (!sameBytes(source, copy.path()))
            return stays("its copy in " + targetFolder + " differs: not moved");
    } catch (const FileError& failure) {
        return stays(failure.what());
    } catch (const std::system_error& failure) {
        return stays("cannot write its copy in " + targetFolder + ": " +
                     std::strerror(failure.code().value()));
    }
    // Copying takes time, so the stamp is compared again just before the rename. A source that has
    // vanished gives no stamp, which is unequal to any expected one.
    if (stampOf(source) != expected) return stays("changed since it was imported: not moved");
    if (!renameWithoutReplacing(copy.path(), target))
        return errno == EEXIST ? stays("a file named " + target + " is already there")
                               : stays("cannot move it to " + target + ": " + std::strerror(errno));
    // The file now stands under its final name, so the destructor must no longer unlink the
    // temporary one.
    copy.keep();
    // Only a durable copy lets the source go; otherwise a later run finds the two identical.
    if (const int failure = flushFolder(targetFolder); failure != 0)
        return stays(flushFailure(targetFolder, failure) + "; the file was left in place");
    if (::unlink(source.c_str()) != 0)
        return stays("copied to " + target + ", but this one cannot be removed: " + std::strerror(errno));
    MoveResult moved{true, {}};
    if (const int failure = flushFolder(folderOf(source)); failure != 0)
        moved.reason = flushFailure(folderOf(source), failure);
    return moved;
}

}  // namespace

MoveResult moveFile(const std::string& source, const std::string& target, const FileStamp& expected) {
    const auto now = stampOf(source);
    if (!now) return stays("no longer a file there: not moved");
    if (*now != expected) return stays("changed since it was imported: not moved");
    if (renameWithoutReplacing(source, target)) {
        MoveResult moved{true, {}};
        // The rename changed an entry in each folder. The target's is flushed first, so that the
        // new name is durable before the old one's removal is.
        for (const std::string& folder : {folderOf(target), folderOf(source)}) {
            if (const int failure = flushFolder(folder); failure != 0)
                moved.reason += (moved.reason.empty() ? "" : "; ") + flushFailure(folder, failure);
        }
        return moved;
    }
    // errno still comes from renameWithoutReplacing here; a call put in between could change it
    // and send the move the wrong way.
    if (errno == EEXIST) return nameTaken(source, target);
    if (errno != EXDEV) return stays("cannot move it to " + target + ": " + std::strerror(errno));
    return copyAcross(source, target, expected);
}

}  // namespace fileio
