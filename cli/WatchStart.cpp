/*
 * Sorts a failed start of the watch into three exception types, so that a caller can tell a wait
 * from a setting to correct. Both throw functions test the error from special cases to general
 * ones and end in an unconditional throw, so neither returns. They share one test for an
 * unreachable server, and where an error mentions several codes the first matching test decides.
 */
#include "cli/WatchStart.h"

#include <pwd.h>
#include <unistd.h>

namespace cli {

namespace {

// A lost connection counts as well, so a link that drops during the first read of the table gives
// ServerAway, not a configuration mistake.
bool serverAway(const db::DbError& error) {
    return error.isConnectionLost() || error.mentions(isc_net_connect_err) || error.mentions(isc_shutdown) ||
           error.mentions(isc_unavailable) || error.mentions(isc_shutinprog);
}

std::string writeHint(const std::string& database) {
    return "; the watch runs as user " + runningUser() + ": make " + database +
           " readable and writable by it and, under systemd, add ReadWritePaths=" + database +
           " with \"systemctl edit quorvane-watch@INSTANCE\"";
}

}  // namespace

std::string runningUser() {
    // getpwuid gives null for an id without a user entry; the text is then the number, such as
    // "uid 1001".
    const passwd* entry = ::getpwuid(::geteuid());
    return entry != nullptr ? entry->pw_name : "uid " + std::to_string(::geteuid());
}

void throwStartFailure(const ConnectFailed& failure, const std::string& database) {
    // Without a cause there are no codes to sort by; the dereference below relies on this exit.
    if (!failure.cause)
        throw LastingMistake(kBadConfig, std::string(failure.what()) +
                                             "; set DATABASE to the practice database (under systemd: in "
                                             "/etc/quorvane/watch-INSTANCE.conf)");
    const db::DbError& error = *failure.cause;
    // A local file has no server to wait for: without the embedded engine nothing opens it.
    if (namesLocalFile(database) && error.mentions(isc_unavailable))
        throw LastingMistake(kBadConfig, std::string(failure.what()) +
                                             "; the embedded engine opens a local file: install "
                                             "firebird3.0-server-core, or name the database on a server");
    // Stays after the local-file test: isc_unavailable also counts as away, so a missing embedded
    // engine would otherwise be waited for.
    if (serverAway(error)) throw ServerAway(failure.what());
    if (error.mentions(isc_login))
        throw LastingMistake(
            kNoPermission, std::string(failure.what()) +
                               "; set the user (ISC_USER) and the password (ISC_PASSWORD; under systemd the "
                               "file /etc/quorvane/watch-INSTANCE.password) to an account of the server");
    if (error.mentions(isc_no_priv) || error.mentions(isc_read_only_database))
        throw LastingMistake(kNoPermission, failure.what() + writeHint(database));
    if (error.mentions(isc_io_error) || error.mentions(isc_bad_db_format))
        throw LastingMistake(kBadConfig,
                             std::string(failure.what()) + "; set DATABASE to the practice database");
    throw RunStopped(failure.what());
}

void throwTableFailure(const std::exception& failure, const std::string& database) {
    const std::string why = "table ATTACHMENTS of " + database + " cannot be used: " + failure.what();
    const auto* error = dynamic_cast<const db::DbError*>(&failure);
    if (error == nullptr) throw RunStopped(why);
    if (serverAway(*error)) throw ServerAway(why);
    if (error->mentions(isc_no_priv)) throw LastingMistake(kNoPermission, why);
    throw LastingMistake(kBadConfig, why + "; DATABASE must be the practice database");
}

}  // namespace cli
