#include "db/ClientLibrary.h"

#include <dlfcn.h>

#include <map>
#include <mutex>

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

}  // namespace

std::shared_ptr<const ClientApi> loadClientLibrary(const std::string& name) {
    std::lock_guard lock(registryMutex());
    auto& libraries = registry();
    if (auto it = libraries.find(name); it != libraries.end()) return it->second.api;

    void* handle = name.empty() ? nullptr : dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) throw DbError(msg::kLibraryNotFound);

    auto api = std::make_shared<ClientApi>();
    bool complete = true;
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

}  // namespace db
