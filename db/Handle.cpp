/*
 * Implements the ownership of a client-library handle: a move empties the source, so one object at
 * most releases a given value.
 */
#include "db/Handle.h"

#include <utility>

namespace db {

Handle::Handle(Handle&& other) noexcept
    : release_(other.release_),
      api_(other.api_),
      value_(std::exchange(other.value_, 0)),
      attachment_(std::move(other.attachment_)) {}

Handle& Handle::operator=(Handle&& other) noexcept {
    if (this != &other) {
        reset();
        release_ = other.release_;
        api_ = other.api_;
        value_ = std::exchange(other.value_, 0);
        attachment_ = std::move(other.attachment_);
    }
    return *this;
}

FB_API_HANDLE* Handle::receive(const ClientApi& api, std::shared_ptr<const Attachment> attachment) noexcept {
    reset();
    api_ = &api;
    attachment_ = std::move(attachment);
    return &value_;
}

void Handle::reset() noexcept {
    // The test is false for a closed attachment as well as for a zero value, so such a handle is
    // forgotten without a library call.
    if (*this) release_(*api_, &value_);
    clear();
}

void Handle::clear() noexcept {
    value_ = 0;
    attachment_.reset();
}

}  // namespace db
