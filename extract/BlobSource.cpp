/*
 * Streams a row's BLOB into a sink and keeps the length the row reported, which checkLength()
 * compares with afterwards, so writeTo() has to run first.
 */
#include "extract/BlobSource.h"

#include <string>

#include "fileio/FileError.h"

namespace extract {

std::uint64_t BlobSource::writeTo(const fileio::ByteSink& sink) {
    const dataset::BlobCopy copy = row_.copyTo(sink);
    expected_ = copy.length;
    return copy.written;
}

void BlobSource::checkLength(std::uint64_t given, std::uint64_t held) {
    // With 10 bytes expected, 10 given but 9 held is refused, and so is the reverse.
    if (given != expected_ || held != expected_) {
        throw fileio::FileError::withText(fileio::FileError::Kind::Write,
                                          "File " + target_ + " would hold " + std::to_string(held) +
                                              " bytes, but the attachment has " + std::to_string(expected_) +
                                              "; the attachment is left in the database");
    }
}

}  // namespace extract
