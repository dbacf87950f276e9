#include "db/Blob.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "db/Database.h"
#include "db/DbError.h"
#include "db/Transaction.h"

namespace db {

namespace {

constexpr std::size_t kStreamBuffer = 256 * 1024;

void requireReady(Database& database, Transaction& transaction) {
    database.requireConnected();
    transaction.requireActive();
}

}  // namespace

BlobWriter::BlobWriter(Database& database, Transaction& transaction) : database_(&database) {
    requireReady(database, transaction);
    ISC_STATUS_ARRAY status;
    database.api().isc_create_blob2(status, database.handle(), transaction.handle(), &handle_, &id_, 0,
                                    nullptr);
    database.check(status);
}

BlobWriter::BlobWriter(BlobWriter&& other) noexcept
    : database_(other.database_), handle_(std::exchange(other.handle_, 0)), id_(other.id_) {}

BlobWriter::~BlobWriter() {
    if (handle_ != 0 && database_->connected()) {
        ISC_STATUS_ARRAY status;
        database_->api().isc_cancel_blob(status, &handle_);
    }
}

void BlobWriter::write(const char* data, std::size_t size) {
    if (handle_ == 0) throw DbError("The BLOB is not open");
    while (size > 0) {
        const std::size_t segment = std::min(size, kMaxBlobSegment);
        ISC_STATUS_ARRAY status;
        database_->api().isc_put_segment(status, &handle_, static_cast<unsigned short>(segment), data);
        database_->check(status);
        data += segment;
        size -= segment;
    }
}

ISC_QUAD BlobWriter::finish() {
    if (handle_ == 0) throw DbError("The BLOB is not open");
    ISC_STATUS_ARRAY status;
    database_->api().isc_close_blob(status, &handle_);
    database_->check(status);
    handle_ = 0;
    return id_;
}

BlobReader::BlobReader(Database& database, Transaction& transaction, const ISC_QUAD& id)
    : database_(&database) {
    requireReady(database, transaction);
    ISC_QUAD blobId = id;
    ISC_STATUS_ARRAY status;
    database.api().isc_open_blob2(status, database.handle(), transaction.handle(), &handle_, &blobId, 0,
                                  nullptr);
    database.check(status);
}

BlobReader::BlobReader(BlobReader&& other) noexcept
    : database_(other.database_), handle_(std::exchange(other.handle_, 0)), atEnd_(other.atEnd_) {}

BlobReader::~BlobReader() {
    if (handle_ != 0 && database_->connected()) {
        ISC_STATUS_ARRAY status;
        database_->api().isc_close_blob(status, &handle_);
    }
}

std::size_t BlobReader::read(char* buffer, std::size_t size) {
    if (handle_ == 0) throw DbError("The BLOB is not open");
    std::size_t filled = 0;
    while (filled < size && !atEnd_) {
        const auto asked = static_cast<unsigned short>(std::min(size - filled, kMaxBlobSegment));
        unsigned short got = 0;
        ISC_STATUS_ARRAY status;
        database_->api().isc_get_segment(status, &handle_, &got, asked, buffer + filled);
        // isc_segment only says that the segment goes on beyond the buffer: read on.
        if (status[1] == isc_segstr_eof) {
            atEnd_ = true;
        } else if (status[1] != isc_segment) {
            database_->check(status);
        }
        filled += got;
    }
    return filled;
}

std::uint64_t BlobReader::totalLength() {
    if (handle_ == 0) throw DbError("The BLOB is not open");
    const char items[] = {isc_info_blob_total_length, isc_info_end};
    char answer[32] = {};
    ISC_STATUS_ARRAY status;
    database_->api().isc_blob_info(status, &handle_, static_cast<short>(sizeof items), items,
                                   static_cast<short>(sizeof answer), answer);
    database_->check(status);
    if (answer[0] != isc_info_blob_total_length) throw DbError("The server did not tell the BLOB's length");
    const std::size_t length =
        std::min<std::size_t>(static_cast<unsigned char>(answer[1]) |
                                  static_cast<std::size_t>(static_cast<unsigned char>(answer[2])) << 8,
                              8);
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < length && 3 + i < sizeof answer; ++i) {
        value |= static_cast<std::uint64_t>(static_cast<unsigned char>(answer[3 + i])) << (8 * i);
    }
    return value;
}

std::uint64_t readBlob(Database& database, Transaction& transaction, const ISC_QUAD& id,
                       const std::function<void(const char*, std::size_t)>& sink, std::span<char> buffer) {
    BlobReader reader(database, transaction, id);
    return readBlob(reader, sink, buffer);
}

std::uint64_t readBlob(BlobReader& reader, const std::function<void(const char*, std::size_t)>& sink,
                       std::span<char> buffer) {
    std::uint64_t total = 0;
    for (;;) {
        const std::size_t got = reader.read(buffer.data(), buffer.size());
        if (got > 0) sink(buffer.data(), got);
        total += got;
        if (got < buffer.size()) return total;
    }
}

std::string readBlob(Database& database, Transaction& transaction, const ISC_QUAD& id) {
    std::string bytes;
    std::vector<char> buffer(kStreamBuffer);
    readBlob(
        database, transaction, id, [&](const char* data, std::size_t size) { bytes.append(data, size); },
        buffer);
    return bytes;
}

ISC_QUAD writeBlob(Database& database, Transaction& transaction, const std::string& bytes) {
    BlobWriter writer(database, transaction);
    writer.write(bytes.data(), bytes.size());
    return writer.finish();
}

}  // namespace db
