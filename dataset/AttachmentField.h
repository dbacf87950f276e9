#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "dataset/FieldHost.h"
#include "db/DateTime.h"

namespace dataset {

enum class FieldKind { Integer, String, Blob, Date, Time };

const char* fieldKindName(FieldKind kind) noexcept;

// The text cut to at most `size` bytes. When the text is valid UTF-8 the cut
// backs off to the start of a character it would split; other bytes are cut
// where the size falls.
std::string cutText(const std::string& text, std::size_t size);

// One field object of the attachment data set: reads and assigns its column in
// the current row. Assigning needs insert or edit mode.
class Field {
  public:
    Field(FieldHost& dataSet, std::string fieldName, FieldKind kind, std::size_t size, bool required);
    virtual ~Field() = default;
    Field(const Field&) = delete;
    Field& operator=(const Field&) = delete;

    const std::string& fieldName() const noexcept { return fieldName_; }
    FieldKind kind() const noexcept { return kind_; }
    std::size_t size() const noexcept { return size_; }
    bool required() const noexcept { return required_; }

    virtual bool isNull() const;
    std::int32_t asInteger() const;      // null gives 0
    virtual std::string asText() const;  // null gives the empty text
    db::DateTime asDateTime() const;     // null gives day 0, 00:00:00

    void setInteger(std::int32_t value);
    // A text field keeps at most its size; the empty text makes the column null.
    virtual void setText(const std::string& text);
    // A date field keeps the date, a time field the time of day.
    void setDateTime(const db::DateTime& value);
    void setDate(const db::DateTime& value) { setDateTime(value); }
    void setTime(const db::DateTime& value) { setDateTime(value); }
    virtual void clear();

  protected:
    [[noreturn]] void invalidConversion(const char* to) const;

    FieldHost& dataSet_;

  private:
    std::string fieldName_;
    FieldKind kind_;
    std::size_t size_;
    bool required_;
};

// The BLOB field. New content (a file or a text) is held until the row is
// posted; a file stays open until then and is streamed, never held whole.
class BlobField final : public Field {
  public:
    BlobField(FieldHost& dataSet, std::string fieldName, bool required);

    // Null when the column is null, or when new content has zero bytes.
    bool isNull() const override;
    std::string asText() const override;  // the whole content
    void setText(const std::string& text) override;
    void clear() override;

    // Fails with "Cannot open file %s" when the path is not a readable file; the BLOB is then unchanged.
    void loadFromFile(const std::string& path);
    // Creates or replaces the file with the content; "Cannot create file %s" when it cannot be created.
    void saveToFile(const std::string& path);
    // Streams the content; gives the number of bytes. The fd form throws std::system_error when writing
    // fails.
    std::uint64_t writeTo(const std::function<void(const char*, std::size_t)>& sink) const;
    std::uint64_t writeTo(int fd) const;
    // The content's length, without reading it.
    std::uint64_t length() const;

    // length() and writeTo() from one opening of the BLOB, the length asked before the first byte is read.
    using Copy = BlobCopy;
    Copy copyTo(const std::function<void(const char*, std::size_t)>& sink) const;
};

}  // namespace dataset
