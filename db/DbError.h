#pragma once

#include <ibase.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace db {

// A failure of the database layer. Its message is what the user is shown; the
// primary error code (0 for the layer's own failures) lets callers tell a few
// server failures apart.
class DbError : public std::runtime_error {
  public:
    explicit DbError(const std::string& message, ISC_STATUS code = 0, std::vector<ISC_STATUS> codes = {});

    ISC_STATUS code() const noexcept { return code_; }
    // Whether the code is the primary one or any other of the status vector: the server often puts a
    // general code ("Dynamic SQL Error") before the one that tells what happened.
    bool mentions(ISC_STATUS code) const noexcept;
    bool isLockConflict() const noexcept;
    bool isConnectionLost() const noexcept;

  private:
    ISC_STATUS code_;
    std::vector<ISC_STATUS> codes_;
};

// The layer's own texts.
namespace msg {
inline constexpr const char* kLibraryNotFound =
    "InterBase library gds32.dll not found in the path. Please install InterBase to use this functionality";
inline constexpr const char* kNameMissing = "Database name is missing";
inline constexpr const char* kDbIsOpen = "Cannot perform operation -- DB is currently open";
inline constexpr const char* kDbNotOpen = "Cannot perform operation -- DB is not open";
inline constexpr const char* kNotActive = "Transaction is not active";
}  // namespace msg

bool failed(const ISC_STATUS* status) noexcept;

// True when the code, or any code of the status vector, says the connection to the server is gone.
bool isConnectionLostCode(ISC_STATUS code) noexcept;
bool saysConnectionLost(const ISC_STATUS* status) noexcept;

// Every code of a status vector, in order.
std::vector<ISC_STATUS> statusCodes(const ISC_STATUS* status);

}  // namespace db
