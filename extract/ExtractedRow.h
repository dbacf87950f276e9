#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "dataset/FieldHost.h"
#include "fileio/ByteSource.h"

namespace extract {

// The current row of an extraction, as the walk that found it gives it: the
// window's data set, or the command line's own statements.
class ExtractedRow {
  public:
    virtual std::int32_t id() const = 0;
    virtual std::string name() const = 0;
    virtual std::optional<std::int32_t> fileSize() const = 0;
    virtual bool contentNull() const = 0;
    // The BLOB is the one byte "A".
    virtual bool onlyA() const = 0;
    virtual std::uint64_t length() const = 0;

    // Readies the content for copyTo(); a walk whose update takes the content
    // sets the placeholder here. False when the row changed since the walk found it.
    virtual bool take() = 0;
    // Streams the content; gives its length (known before the first byte) and the bytes given.
    virtual dataset::BlobCopy copyTo(const fileio::ByteSink& sink) = 0;
    // The row's file was not written after take(): the row holds its content again.
    virtual void giveBack() = 0;
    // The row's file stands: the row holds "A".
    virtual void setPlaceholder() = 0;

  protected:
    ~ExtractedRow() = default;
};

}  // namespace extract
