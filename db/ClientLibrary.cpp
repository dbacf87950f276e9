/*
 * Opens the Firebird client library at run time, fills a ClientApi with its entry points, and
 * turns the library's status vectors into text. Loaded libraries stay in a registry keyed by the
 * name asked for, and callers share the same function table. One mutex guards the registry and is
 * held for a whole load, so two threads asking for the same name cannot both load it.
 */
#include "db/ClientLibrary.h"

#include <dlfcn.h>

#include <map>
#include <mutex>
#include <vector>

#include "db/DbError.h"

namespace db {

namespace {

struct LoadedLibrary {
    void* handle = nullptr;
    std::shared_ptr<const ClientApi> api;
};

std::mutex& registryMutex() {
    static std::mutex mutex;
    return mutex;
}

std::map<std::string, LoadedLibrary>& registry() {
    static std::map<std::string, LoadedLibrary> libraries;
    return libraries;
}

// The status without its "SQL error code = N" item: the texts carry no SQL code.
std::vector<ISC_STATUS> withoutSqlCode(const ISC_STATUS* status) {
    std::vector<ISC_STATUS> kept;
    bool skipping = false;
    for (int i = 0; i < ISC_STATUS_LENGTH && status[i] != isc_arg_end;) {
        // A vector is a run of items, each a tag with its arguments: a counted string takes three
        // places (tag, length, pointer), the others two.
        const int width = status[i] == isc_arg_cstring ? 3 : 2;
        // Set again only at the next message or warning, so the arguments that follow the SQL code
        // item, its number among them, are left out with it.
        if (status[i] == isc_arg_gds || status[i] == isc_arg_warning) skipping = status[i + 1] == isc_sqlerr;
        if (!skipping) kept.insert(kept.end(), status + i, status + i + width);
        i += width;
    }
    kept.push_back(isc_arg_end);
    return kept;
}

}  // namespace

std::shared_ptr<const ClientApi> loadClientLibrary(const std::string& name) {
    std::lock_guard lock(registryMutex());
    auto& libraries = registry();
    // Only complete libraries are entered, so a name that failed is tried afresh on the next call.
    if (auto it = libraries.find(name); it != libraries.end()) return it->second.api;

    // An empty name never reaches dlopen() and fails like a library that is missing.
    void* handle = name.empty() ? nullptr : dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) throw DbError(msg::kLibraryNotFound);

    auto api = std::make_shared<ClientApi>();
    bool complete = true;
// Each name serves both as the member and, as a string, as the symbol looked up. The whole list is
// gone through even after a miss; `complete` then stays false.
#define QUORVANE_FB_RESOLVE(fn)                                        \
    api->fn = reinterpret_cast<decltype(api->fn)>(dlsym(handle, #fn)); \
    complete = complete && api->fn != nullptr;
    QUORVANE_FB_FUNCTIONS(QUORVANE_FB_RESOLVE)
#undef QUORVANE_FB_RESOLVE
    if (!complete) {
        dlclose(handle);
        throw DbError(msg::kLibraryNotFound);
    }
    libraries.emplace(name, LoadedLibrary{handle, api});
    return api;
}

void shutdownClientLibraries() noexcept {
    std::lock_guard lock(registryMutex());
    for (auto& [name, library] : registry()) library.api->fb_shutdown(0, 1);
}

std::string statusMessage(const ClientApi& api, const ISC_STATUS* status) {
    const std::vector<ISC_STATUS> shown = withoutSqlCode(status);
    std::string text;
    const ISC_STATUS* cursor = shown.data();
    char line[1024];
    bool first = true;
    // fb_interpret() moves the cursor on by one message per call and gives 0 when none is left.
    // The cursor points into `shown`, which must therefore live as long as the loop.
    while (api.fb_interpret(line, sizeof line, &cursor) > 0) {
        if (!first && !(text.size() >= 1 && text.back() == '\n')) text += "\r\n";
        text += line;
        first = false;
    }
    // Done once, after the joining, so only the last message loses its full stop; those on earlier
    // lines keep theirs.
    if (!text.empty() && text.back() == '.') text.pop_back();
    return text;
}

}  // namespace db
