#pragma once

#include <ibase.h>

#include <memory>

namespace db {

struct ClientApi;

// Whether one attachment is still open: the connection holds it while
// attached, and every statement and BLOB handle made under it shares it.
struct Attachment {
    bool open = true;
};

// What a forced close leaves behind, and why.
//
// A connection closes by force when the server is lost or when it is destroyed
// while attached. It first marks its attachment closed, then tells its clients
// to close (Client.h), abandons its default transaction and detaches, ignoring
// every failure.
// - Statement and BLOB handles are tied to the attachment. Once it is closed
//   they never reach the library again, not even to be freed: the detach frees
//   them on the server, a lost server has nothing left to free, and a handle
//   kept from an earlier attachment could name another object after a
//   reconnect. The objects holding them stay valid, since a call on one may be
//   on the stack below the forced close; a statement then reads as not prepared
//   and without a cursor, and gets a new handle when next prepared.
// - The transaction handle is not tied: its rollback is tried even on a lost
//   connection, because a detach refuses an attachment with an active transaction.
// - The attachment handle is detached, ignoring failures, and forgotten.

// One client-library handle, released on destruction (ignoring failures) while
// it is held. Move-only, so the objects holding one move by default.
class Handle {
  public:
    // Ends the handle on the server, ignoring failures.
    using Release = void (*)(const ClientApi& api, FB_API_HANDLE* handle) noexcept;

    explicit Handle(Release release) noexcept : release_(release) {}
    ~Handle() { reset(); }
    Handle(Handle&& other) noexcept;
    Handle& operator=(Handle&& other) noexcept;
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    // The argument through which the library gives out a new handle, tied to
    // the attachment when one is given. A handle still held is released first.
    FB_API_HANDLE* receive(const ClientApi& api,
                           std::shared_ptr<const Attachment> attachment = nullptr) noexcept;
    FB_API_HANDLE* get() noexcept { return &value_; }

    // Given out, not yet ended, and its attachment (when tied) still open.
    explicit operator bool() const noexcept { return value_ != 0 && (!attachment_ || attachment_->open); }

    // Releases the handle when held and forgets it.
    void reset() noexcept;
    // A call ended the handle on the server: forget it.
    void clear() noexcept;

  private:
    Release release_;
    const ClientApi* api_ = nullptr;
    FB_API_HANDLE value_ = 0;
    std::shared_ptr<const Attachment> attachment_;
};

}  // namespace db
