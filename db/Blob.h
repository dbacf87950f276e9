#pragma once

#include <ibase.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "db/Handle.h"

namespace db {

class Database;
class Transaction;

// The largest segment the client library passes in one call: its length is 16 bits.
inline constexpr std::size_t kMaxBlobSegment = 65535;

// Writes a new BLOB. One that is dropped before finish() is cancelled, not
// closed, so a half-written BLOB never reaches a row.
class BlobWriter {
  public:
    BlobWriter(Database& database, Transaction& transaction);
    BlobWriter(BlobWriter&&) noexcept = default;
    BlobWriter& operator=(BlobWriter&&) = delete;
    BlobWriter(const BlobWriter&) = delete;
    BlobWriter& operator=(const BlobWriter&) = delete;

    // Sends the bytes in segments of at most kMaxBlobSegment.
    void write(const char* data, std::size_t size);
    // Closes the BLOB and gives its identity.
    ISC_QUAD finish();

  private:
    Database* database_;
    Handle handle_;
    ISC_QUAD id_{};
};

// Reads an existing BLOB to its end.
class BlobReader {
  public:
    // Dropped, it is closed, ignoring failures.
    BlobReader(Database& database, Transaction& transaction, const ISC_QUAD& id);
    BlobReader(BlobReader&&) noexcept = default;
    BlobReader& operator=(BlobReader&&) = delete;
    BlobReader(const BlobReader&) = delete;
    BlobReader& operator=(const BlobReader&) = delete;

    // The BLOB's next bytes, at most one segment of them: 0 only at its end.
    // A segment is never asked for in part when the buffer can hold a whole
    // one, since the client library reports a part with a thrown exception.
    std::size_t read(char* buffer, std::size_t size);
    // Fills the buffer as far as the BLOB goes; fewer bytes than asked for only at its end.
    std::size_t fill(char* buffer, std::size_t size);
    // The length the server keeps for the BLOB, without reading it. Once it
    // is known, reading stops at its last byte.
    std::uint64_t totalLength();
    // The length as another answer told it (a select's octet_length): reading
    // stops at its last byte, and totalLength() gives it, without asking the server.
    void knowLength(std::uint64_t length) noexcept { length_ = length; }

  private:
    Database* database_;
    Handle handle_;
    bool atEnd_ = false;
    std::optional<std::uint64_t> length_;
    std::uint64_t delivered_ = 0;
};

// Streams a whole BLOB through the buffer into the sink; gives the number of bytes.
std::uint64_t readBlob(Database& database, Transaction& transaction, const ISC_QUAD& id,
                       const std::function<void(const char*, std::size_t)>& sink, std::span<char> buffer);
// The same from a BLOB already opened (for one that is asked its length first).
std::uint64_t readBlob(BlobReader& reader, const std::function<void(const char*, std::size_t)>& sink,
                       std::span<char> buffer);
std::string readBlob(Database& database, Transaction& transaction, const ISC_QUAD& id);

// Writes the bytes as a new BLOB and gives its identity.
ISC_QUAD writeBlob(Database& database, Transaction& transaction, const std::string& bytes);

}  // namespace db
