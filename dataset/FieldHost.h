#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#include "dataset/PendingBlob.h"
#include "db/SqlValue.h"

namespace dataset {

class Field;

struct BlobCopy {
    std::uint64_t length = 0;
    std::uint64_t written = 0;
};

// What a field needs of the data set it belongs to: the value of its column in
// the current row and, for the BLOB field, the content held until the row is
// posted.
class FieldHost {
  public:
    // Null when there is no current row or the data set is closed.
    virtual const db::SqlValue* currentValue(const Field& field) const noexcept = 0;
    // Fails with "Not in edit mode" unless a row is being inserted or edited; so do the next two.
    virtual void requireEditing() const = 0;
    virtual void assign(const Field& field, db::SqlValue value) = 0;
    virtual void setPendingBlob(std::optional<PendingBlob> blob) = 0;
    // Null when no row is being edited.
    virtual const std::optional<PendingBlob>* pendingBlob() const noexcept = 0;
    // The BLOB of the current row, new content when there is some, else the
    // stored one, streamed into the sink; its length is told from the same
    // opening, before the first byte is read.
    virtual BlobCopy copyCurrentBlob(const std::function<void(const char*, std::size_t)>& sink) const = 0;
    virtual std::uint64_t currentBlobLength() const = 0;

  protected:
    ~FieldHost() = default;
};

}  // namespace dataset
