#include "db/DbError.h"

#include <vector>

#include "db/ClientLibrary.h"

namespace db {

DbError::DbError(const std::string& message, ISC_STATUS code) : std::runtime_error(message), code_(code) {}

bool DbError::isLockConflict() const noexcept { return code_ == isc_lock_conflict || code_ == isc_deadlock; }

bool DbError::isConnectionLost() const noexcept { return isConnectionLostCode(code_); }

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
        i += status[i] == isc_arg_cstring ? 3 : 2;
    }
    return false;
}

namespace {

// The status without its "SQL error code = N" item: the texts carry no SQL code.
std::vector<ISC_STATUS> withoutSqlCode(const ISC_STATUS* status) {
    std::vector<ISC_STATUS> kept;
    bool skipping = false;
    for (int i = 0; i < ISC_STATUS_LENGTH && status[i] != isc_arg_end;) {
        const int width = status[i] == isc_arg_cstring ? 3 : 2;
        if (status[i] == isc_arg_gds || status[i] == isc_arg_warning) skipping = status[i + 1] == isc_sqlerr;
        if (!skipping) kept.insert(kept.end(), status + i, status + i + width);
        i += width;
    }
    kept.push_back(isc_arg_end);
    return kept;
}

}  // namespace

std::string statusMessage(const ClientApi& api, const ISC_STATUS* status) {
    const std::vector<ISC_STATUS> shown = withoutSqlCode(status);
    std::string text;
    const ISC_STATUS* cursor = shown.data();
    char line[1024];
    bool first = true;
    while (api.fb_interpret(line, sizeof line, &cursor) > 0) {
        if (!first && !(text.size() >= 1 && text.back() == '\n')) text += "\r\n";
        text += line;
        first = false;
    }
    if (!text.empty() && text.back() == '.') text.pop_back();
    return text;
}

}  // namespace db
