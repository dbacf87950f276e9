#pragma once

#include <ibase.h>

#include <string>

#include "db/Database.h"
#include "db/Transaction.h"

namespace verify {

struct BlobFileComparison {
    // Extracted: the BLOB is the placeholder "A" an extraction leaves.
    enum class Result { Equal, Differs, Unreadable, Extracted };
    Result result = Result::Differs;
    // Why not equal, to follow "row 12 ": "differs at byte offset 4096", "holds the placeholder "A" ...".
    // For Unreadable, a whole sentence about the file.
    std::string difference;
};

// Streams the BLOB and the file side by side through bounded buffers and stops at the first
// difference; neither is ever held whole. Lengths are compared before any byte is read.
BlobFileComparison compareBlobWithFile(db::Database& database, db::Transaction& transaction,
                                       const ISC_QUAD& blob, const std::string& path);
// The same for a BLOB's bytes that came with the row.
BlobFileComparison compareBytesWithFile(const std::string& stored, const std::string& path);

}  // namespace verify
