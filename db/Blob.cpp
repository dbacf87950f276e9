/*
 * Moves BLOB content between memory and the server through the client library's segment calls. A
 * BlobWriter creates the BLOB, takes bytes in write() and gives the identity in finish(); a
 * BlobReader opens one by its identity and hands out its bytes piece by piece. Both open through
 * openBlob() and hold a Handle given the call that ends an unfinished BLOB: cancel for the writer,
 * close for the reader. The readBlob() overloads build on one another, the one returning a string
 * supplying the buffer and the sink for the streaming ones.
 */
#include "db/Blob.h"

#include <algorithm>
#include <vector>

#include "db/Database.h"
#include "db/DbError.h"
#include "db/InfoAnswer.h"
#include "db/Transaction.h"

namespace db {

namespace {

// More than kMaxBlobSegment, so read() always asks for a full 65535 bytes and the buffer never
// cuts a segment short.
constexpr std::size_t kStreamBuffer = 256 * 1024;

// The status is filled in and dropped: this runs when a handle is given up, where a failure cannot
// be thrown.
void cancelBlob(const ClientApi& api, FB_API_HANDLE* handle) noexcept {
    ISC_STATUS_ARRAY status;
    api.isc_cancel_blob(status, handle);
}

void closeBlob(const ClientApi& api, FB_API_HANDLE* handle) noexcept {
    ISC_STATUS_ARRAY status;
    api.isc_close_blob(status, handle);
}

// The create or open call on the BLOB's handle, made only while the connection
// and the transaction are there.
template <class Call>
void openBlob(Database& database, Transaction& transaction, Handle& handle, Call&& call) {
    database.requireConnected();
    transaction.requireActive();
    ISC_STATUS_ARRAY status;
    call(status, handle.receive(database.api(), database.attachment()));
    database.check(status);
}

void requireOpen(const Handle& handle) {
    if (!handle) throw DbError("The BLOB is not open");
}

}  // namespace

BlobWriter::BlobWriter(Database& database, Transaction& transaction)
    : database_(&database), handle_(cancelBlob) {
    openBlob(database, transaction, handle_, [&](ISC_STATUS* status, FB_API_HANDLE* handle) {
        database.api().isc_create_blob2(status, database.handle(), transaction.handle(), handle, &id_, 0,
                                        nullptr);
    });
}

void BlobWriter::write(const char* data, std::size_t size) {
    requireOpen(handle_);
    // 150000 bytes go out as segments of 65535, 65535 and 18930. A size of 0 sends nothing, and
    // the BLOB stays as it is.
    while (size > 0) {
        const std::size_t segment = std::min(size, kMaxBlobSegment);
        ISC_STATUS_ARRAY status;
        database_->api().isc_put_segment(status, handle_.get(), static_cast<unsigned short>(segment), data);
        database_->check(status);
        data += segment;
        size -= segment;
    }
}

ISC_QUAD BlobWriter::finish() {
    requireOpen(handle_);
    ISC_STATUS_ARRAY status;
    database_->api().isc_close_blob(status, handle_.get());
    database_->check(status);
    // Reached only when the close succeeded. A failed close throws before this, leaving the handle
    // in place for the cancel when the writer is dropped.
    handle_.clear();
    return id_;
}

BlobReader::BlobReader(Database& database, Transaction& transaction, const ISC_QUAD& id)
    : database_(&database), handle_(closeBlob) {
    // A copy, because the library call takes the identity through a pointer that is not const.
    ISC_QUAD blobId = id;
    openBlob(database, transaction, handle_, [&](ISC_STATUS* status, FB_API_HANDLE* handle) {
        database.api().isc_open_blob2(status, database.handle(), transaction.handle(), handle, &blobId, 0,
                                      nullptr);
    });
}

std::size_t BlobReader::read(char* buffer, std::size_t size) {
    requireOpen(handle_);
    // The library tells the end with an exception thrown inside it: a BLOB
    // whose length is known is not asked for more once that is delivered.
    if (length_ && delivered_ >= *length_) return 0;
    // The buffer must have room for at least one byte: with a size of 0 the loop does not run, and
    // the 0 returned would look like the end of the BLOB.
    const auto asked = static_cast<unsigned short>(std::min(size, kMaxBlobSegment));
    while (!atEnd_ && asked > 0) {
        unsigned short got = 0;
        ISC_STATUS_ARRAY status;
        database_->api().isc_get_segment(status, handle_.get(), &got, asked, buffer);
        // isc_segment only says that the segment goes on beyond the buffer: the next call reads on.
        if (status[1] == isc_segstr_eof) {
            atEnd_ = true;
        } else if (status[1] != isc_segment) {
            database_->check(status);
        }
        // An empty segment is read past.
        if (got > 0) {
            // Counted from the first read on, whether or not the length is known yet, so that a
            // length learned halfway still compares rightly with it.
            delivered_ += got;
            return got;
        }
    }
    return 0;
}

std::size_t BlobReader::fill(char* buffer, std::size_t size) {
    std::size_t filled = 0;
    // One read() gives at most one segment, and often less than the room left, so it is repeated
    // on the rest of the buffer until that is full or the BLOB ends.
    while (filled < size) {
        const std::size_t got = read(buffer + filled, size - filled);
        if (got == 0) break;
        filled += got;
    }
    return filled;
}

std::uint64_t BlobReader::totalLength() {
    requireOpen(handle_);
    // Also the way out when knowLength() has set the length: the server is then not asked.
    if (length_) return *length_;
    const char items[] = {isc_info_blob_total_length, isc_info_end};
    char answer[32] = {};
    ISC_STATUS_ARRAY status;
    database_->api().isc_blob_info(status, handle_.get(), static_cast<short>(sizeof items), items,
                                   static_cast<short>(sizeof answer), answer);
    database_->check(status);
    // An answer without the item is an error rather than a length of 0, which would make read()
    // stop at once and the BLOB look empty.
    const auto length = InfoAnswer(answer, sizeof answer).unsignedInteger(isc_info_blob_total_length);
    if (!length) throw DbError("The server did not tell the BLOB's length");
    length_ = *length;
    return *length;
}

std::uint64_t readBlob(Database& database, Transaction& transaction, const ISC_QUAD& id,
                       const std::function<void(const char*, std::size_t)>& sink, std::span<char> buffer) {
    BlobReader reader(database, transaction, id);
    return readBlob(reader, sink, buffer);
}

std::uint64_t readBlob(BlobReader& reader, const std::function<void(const char*, std::size_t)>& sink,
                       std::span<char> buffer) {
    std::uint64_t total = 0;
    while (const std::size_t got = reader.read(buffer.data(), buffer.size())) {
        // The bytes are the sink's only during the call, since the next read() overwrites the same
        // buffer.
        sink(buffer.data(), got);
        total += got;
    }
    return total;
}

std::string readBlob(Database& database, Transaction& transaction, const ISC_QUAD& id) {
    std::string bytes;
    std::vector<char> buffer(kStreamBuffer);
    readBlob(
        database, transaction, id, [&](const char* data, std::size_t size) { bytes.append(data, size); },
        buffer);
    return bytes;
}

// An empty string still creates a BLOB, one of length 0 with an identity of its own, not a null.
ISC_QUAD writeBlob(Database& database, Transaction& transaction, const std::string& bytes) {
    BlobWriter writer(database, transaction);
    writer.write(bytes.data(), bytes.size());
    return writer.finish();
}

}  // namespace db
