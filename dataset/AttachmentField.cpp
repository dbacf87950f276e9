/*
 * Converts between the SQL values of a row and C++ types, and moves BLOB content between the row,
 * memory and files. A field keeps no value of its own: each read asks the FieldHost for the
 * current value, and each setter converts first and then hands the result to assign(). BLOB
 * content takes a second path, where new content waits in the host as a PendingBlob and reads
 * stream through copyCurrentBlob(). The setters of BLOB content call requireEditing() before they
 * touch anything, because setPendingBlob() is separate from assign().
 */
#include "dataset/AttachmentField.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "db/DbError.h"
#include "fileio/FileDescriptor.h"
#include "fileio/FileError.h"
#include "fileio/WriteAll.h"

namespace dataset {

namespace {

// The length of the UTF-8 sequence starting at `at`, or 0 when it is not a valid one.
std::size_t sequenceLength(const std::string& text, std::size_t at) {
    // Plain char may be signed, in which case bytes from 0x80 up would compare as negative and
    // miss every range below.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead < 0x80) return 1;
    // 0xC0 and 0xC1 could only begin overlong forms, so they fall through to 0, as do stray
    // continuation bytes and leads above 0xF4.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;   // no overlong forms
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        // Below 0x90 the sequence would be an overlong form; after 0xF4, a second byte above 0x8F
        // would pass U+10FFFF, the last code point.
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // Must precede the reads of the following bytes: a sequence cut off by the end of the text is
    // invalid.
    if (at + length > text.size()) return 0;
    if (byte(at + 1) < low || byte(at + 1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
    }
    return length;
}

bool isValidUtf8(const std::string& text) {
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = sequenceLength(text, at);
        if (length == 0) return false;
        at += length;
    }
    return true;
}

// The whole text must be one number that fits 32 bits: "12 " and "2147483648" both throw.
// from_chars takes a minus sign but no plus, so a leading plus is skipped by hand.
std::int32_t parseInteger(const std::string& text) {
    std::int32_t value = 0;
    const char* first = text.data();
    const char* last = first + text.size();
    if (first != last && *first == '+') ++first;
    const auto [end, error] = std::from_chars(first, last, value);
    if (error != std::errc{} || end != last || first == last) {
        throw db::DbError("'" + text + "' is not a valid integer value");
    }
    return value;
}

}  // namespace

const char* fieldKindName(FieldKind kind) noexcept {
    switch (kind) {
        case FieldKind::Integer:
            return "Integer";
        case FieldKind::String:
            return "String";
        case FieldKind::Blob:
            return "Blob";
        case FieldKind::Date:
            return "Date";
        case FieldKind::Time:
            return "Time";
    }
    return "Unknown";
}

std::string cutText(const std::string& text, std::size_t size) {
    if (text.size() <= size) return text;
    std::size_t cut = size;
    // text[cut] is the first byte dropped; while it is a continuation byte, the cut would split a
    // character. With size 100 and a two-byte character at offsets 99 and 100, the cut moves to 99
    // and 99 bytes remain. One invalid byte anywhere in the text turns this off.
    if (isValidUtf8(text)) {
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    }
    return text.substr(0, cut);
}

Field::Field(FieldHost& dataSet, std::string fieldName, FieldKind kind, std::size_t size, bool required)
    : dataSet_(dataSet), fieldName_(std::move(fieldName)), kind_(kind), size_(size), required_(required) {}

void Field::invalidConversion(const char* to) const {
    throw db::DbError(std::string("Cannot convert field '") + fieldName_ + "' of kind " +
                      fieldKindName(kind_) + " to " + to);
}

// A host with no value to give counts as null, which is why the readers below test this before
// dereferencing currentValue().
bool Field::isNull() const {
    const db::SqlValue* value = dataSet_.currentValue(*this);
    return value == nullptr || value->null;
}

// Null is answered before the kind is examined, so a null date gives 0 here, while a date with a
// value throws.
std::int32_t Field::asInteger() const {
    if (isNull()) return 0;
    const db::SqlValue& value = *dataSet_.currentValue(*this);
    switch (kind_) {
        case FieldKind::Integer:
            return static_cast<std::int32_t>(value.integer());
        case FieldKind::String:
            return parseInteger(value.bytes);
        default:
            invalidConversion("Integer");
    }
}

std::string Field::asText() const {
    if (isNull()) return {};
    const db::SqlValue& value = *dataSet_.currentValue(*this);
    switch (kind_) {
        case FieldKind::Integer:
            return std::to_string(value.integer());
        case FieldKind::String:
            return value.bytes;
        default:
            invalidConversion("String");
    }
}

db::DateTime Field::asDateTime() const {
    if (isNull()) return {};
    const db::SqlValue& value = *dataSet_.currentValue(*this);
    switch (kind_) {
        case FieldKind::Date:
            return db::fromIscDate(value.date());
        case FieldKind::Time:
            return db::fromIscTime(value.time());
        default:
            invalidConversion("DateTime");
    }
}

void Field::setInteger(std::int32_t value) {
    switch (kind_) {
        case FieldKind::Integer:
            dataSet_.assign(*this, db::SqlValue::fromInt32(value));
            return;
        case FieldKind::String:
            // Goes through setText() so that the size limit applies to digits too: 12345 in a
            // field of size 3 is stored as "123".
            setText(std::to_string(value));
            return;
        default:
            invalidConversion("Integer");
    }
}

// The conversion runs before assign() is entered, so text that is not an integer throws and leaves
// the column as it was.
void Field::setText(const std::string& text) {
    switch (kind_) {
        case FieldKind::String:
            dataSet_.assign(*this, text.empty() ? db::SqlValue::makeNull()
                                                : db::SqlValue::fromText(cutText(text, size_)));
            return;
        case FieldKind::Integer:
            dataSet_.assign(
                *this, text.empty() ? db::SqlValue::makeNull() : db::SqlValue::fromInt32(parseInteger(text)));
            return;
        default:
            invalidConversion("String");
    }
}

void Field::setDateTime(const db::DateTime& value) {
    switch (kind_) {
        case FieldKind::Date:
            dataSet_.assign(*this, db::SqlValue::fromDate(db::toIscDate(value)));
            return;
        case FieldKind::Time:
            dataSet_.assign(*this, db::SqlValue::fromTime(db::toIscTime(value)));
            return;
        default:
            invalidConversion("DateTime");
    }
}

void Field::clear() { dataSet_.assign(*this, db::SqlValue::makeNull()); }

BlobField::BlobField(FieldHost& dataSet, std::string fieldName, bool required)
    : Field(dataSet, std::move(fieldName), FieldKind::Blob, 0, required) {}

bool BlobField::isNull() const {
    // Pending content takes precedence over the column's value; without any, the column decides.
    if (const auto* pending = dataSet_.pendingBlob(); pending != nullptr && pending->has_value()) {
        return (*pending)->size() == 0;
    }
    return Field::isNull();
}

std::string BlobField::asText() const {
    std::string bytes;
    writeTo([&](const char* data, std::size_t size) { bytes.append(data, size); });
    return bytes;
}

void BlobField::setText(const std::string& text) {
    dataSet_.requireEditing();
    dataSet_.setPendingBlob(PendingBlob::fromBytes(text));
}

void BlobField::clear() {
    dataSet_.requireEditing();
    // Both must go: pending content left behind would still make isNull() answer from it, despite
    // the null column.
    dataSet_.setPendingBlob(std::nullopt);
    Field::clear();
}

void BlobField::loadFromFile(const std::string& path) {
    dataSet_.requireEditing();
    // The path is opened before setPendingBlob() runs, so a failure there keeps content given
    // earlier.
    dataSet_.setPendingBlob(PendingBlob::fromFile(path));
}

void BlobField::saveToFile(const std::string& path) {
    using fileio::FileError;
    // O_TRUNC empties an existing file before any content is read, so its former bytes are gone
    // even when the read then fails.
    fileio::FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!file.valid()) throw FileError(FileError::Kind::Create, path);
    try {
        writeTo(file.get());
    } catch (const std::system_error&) {
        throw FileError(FileError::Kind::Write, path);
    } catch (const std::runtime_error&) {
        // The content (the BLOB or the file to be stored) could not be read: the file stays, empty.
        if (::ftruncate(file.get(), 0) != 0) {
            // Nothing more can be done for it; the read failure is what is reported.
        }
        throw;
    }
    // Closed explicitly because a write error may surface only at this point, and a destructor
    // could not report it.
    if (!file.close()) throw FileError(FileError::Kind::Write, path);
}

std::uint64_t BlobField::writeTo(const std::function<void(const char*, std::size_t)>& sink) const {
    // copyTo() also tells the length asked beforehand; only the bytes actually delivered are
    // returned here.
    return copyTo(sink).written;
}

std::uint64_t BlobField::writeTo(int fd) const {
    return writeTo([fd](const char* data, std::size_t size) { fileio::writeAll(fd, data, size); });
}

BlobField::Copy BlobField::copyTo(const std::function<void(const char*, std::size_t)>& sink) const {
    return dataSet_.copyCurrentBlob(sink);
}

std::uint64_t BlobField::length() const { return dataSet_.currentBlobLength(); }

}  // namespace dataset
