/*
 * Gives the size and streams the bytes of new BLOB content, whether it is held in memory or in an
 * open file.
 */
#include "dataset/PendingBlob.h"

namespace dataset {

std::uint64_t PendingBlob::size() const noexcept {
    if (const auto* file = std::get_if<fileio::FileReader>(&content_)) return file->size();
    return std::get<std::string>(content_).size();
}

std::uint64_t PendingBlob::writeTo(const std::function<void(const char*, std::size_t)>& sink,
                                   std::span<char> buffer) const {
    if (const auto* file = std::get_if<fileio::FileReader>(&content_)) return file->writeTo(sink, buffer);
    const std::string& bytes = std::get<std::string>(content_);
    // Held bytes go out in one call without the buffer; empty content makes no call.
    if (!bytes.empty()) sink(bytes.data(), bytes.size());
    return bytes.size();
}

}  // namespace dataset
