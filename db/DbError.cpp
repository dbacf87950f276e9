/*
 * Classifies failures, both from the client library's raw status vectors and from the exceptions
 * built out of them. The vector functions walk from argument to argument until isc_arg_end or the
 * array's length.
 */
#include "db/DbError.h"

#include <algorithm>
#include <utility>

namespace db {

DbError::DbError(const std::string& message, ISC_STATUS code, std::vector<ISC_STATUS> codes)
    : std::runtime_error(message), code_(code), codes_(std::move(codes)) {}

bool DbError::mentions(ISC_STATUS code) const noexcept {
    return code_ == code || std::find(codes_.begin(), codes_.end(), code) != codes_.end();
}

bool DbError::isLockConflict() const noexcept { return code_ == isc_lock_conflict || code_ == isc_deadlock; }

// Looks at the primary code alone, whereas saysConnectionLost searches the whole vector.
bool DbError::isConnectionLost() const noexcept { return isConnectionLostCode(code_); }

// A vector that opens with isc_arg_gds and 0 reports success, even if warnings follow.
bool failed(const ISC_STATUS* status) noexcept { return status[0] == isc_arg_gds && status[1] != 0; }

bool isConnectionLostCode(ISC_STATUS code) noexcept {
    switch (code) {
        case isc_network_error:
        case isc_net_read_err:
        case isc_net_write_err:
        case isc_lost_db_connection:
        case isc_conn_lost:
        case isc_att_shutdown:
            return true;
        default:
            return false;
    }
}

bool saysConnectionLost(const ISC_STATUS* status) noexcept {
    for (int i = 0; i < ISC_STATUS_LENGTH && status[i] != isc_arg_end;) {
        if (status[i] == isc_arg_gds && isConnectionLostCode(status[i + 1])) return true;
        // A counted string takes three slots (type, length, pointer), other arguments two; a wrong
        // step would read a value as a type.
        i += status[i] == isc_arg_cstring ? 3 : 2;
    }
    return false;
}

std::vector<ISC_STATUS> statusCodes(const ISC_STATUS* status) {
    std::vector<ISC_STATUS> codes;
    for (int i = 0; i < ISC_STATUS_LENGTH && status[i] != isc_arg_end;) {
        if (status[i] == isc_arg_gds) codes.push_back(status[i + 1]);
        i += status[i] == isc_arg_cstring ? 3 : 2;
    }
    return codes;
}

}  // namespace db
