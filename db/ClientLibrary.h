#pragma once

#include <ibase.h>

#include <memory>
#include <string>

namespace db {

// Every entry point of the client library the program calls. They are resolved
// at run time so that a missing library is a failure the window can report.
// clang-format off
#define QUORVANE_FB_FUNCTIONS(X) \
    X(isc_attach_database) \
    X(isc_detach_database) \
    X(isc_database_info) \
    X(isc_start_multiple) \
    X(isc_commit_transaction) \
    X(isc_commit_retaining) \
    X(isc_rollback_transaction) \
    X(isc_dsql_allocate_statement) \
    X(isc_dsql_prepare) \
    X(isc_dsql_describe) \
    X(isc_dsql_describe_bind) \
    X(isc_dsql_execute) \
    X(isc_dsql_execute2) \
    X(isc_dsql_fetch) \
    X(isc_dsql_free_statement) \
    X(isc_dsql_sql_info) \
    X(isc_dsql_execute_immediate) \
    X(isc_create_blob2) \
    X(isc_open_blob2) \
    X(isc_get_segment) \
    X(isc_put_segment) \
    X(isc_close_blob) \
    X(isc_cancel_blob) \
    X(isc_blob_info) \
    X(fb_interpret) \
    X(fb_shutdown)
// clang-format on

struct ClientApi {
#define QUORVANE_FB_POINTER(name) decltype(&::name) name = nullptr;
    QUORVANE_FB_FUNCTIONS(QUORVANE_FB_POINTER)
#undef QUORVANE_FB_POINTER
};

// The default name of the client library on this platform.
inline constexpr const char* kDefaultClientLibrary = "libfbclient.so.2";

// Loads the named library (a file name searched the usual way, or a path) and
// resolves every entry point. A library is loaded once per process and never
// unloaded: its engine threads outlive any one connection. Throws DbError with
// the fixed "library not found" text when the library or an entry point is missing.
std::shared_ptr<const ClientApi> loadClientLibrary(const std::string& name);

// The failure texts of a status vector: every message on its own line, joined
// by CR LF (no break added after a line that already ends in LF), no SQL code,
// and the final full stop removed.
std::string statusMessage(const ClientApi& api, const ISC_STATUS* status);

// Shuts the library's engine down before the process ends; failures are ignored.
void shutdownClientLibraries() noexcept;

}  // namespace db
