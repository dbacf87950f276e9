/*
 * Chooses which installed Firebird engine the process loads for a local database file. The ODS
 * read from the file's header selects a row of the engine table, engineRootFor decides from that
 * and from the process's earlier choice, and prepareEngineFor carries the decision out by setting
 * FIREBIRD. The choice is made at most once per process, so it has to come before the first
 * attach.
 */
#include "db/EmbeddedEngine.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "db/DbError.h"

namespace db {

namespace {

// Debian's layout: each release's engine and its plugins under a root of its own.
struct EngineRelease {
    int ods;
    const char* folder;
    const char* release;
    const char* package;
    const char* plugin;
};

constexpr EngineRelease kEngines[] = {
    {12, "3.0", "Firebird 3", "firebird3.0-server-core", "Engine12"},
    {13, "4.0", "Firebird 4", "firebird4.0-server-core", "Engine13"},
};

// Null for an ODS outside the table, which callers take as a file that neither engine opens.
const EngineRelease* releaseOf(int ods) {
    for (const EngineRelease& engine : kEngines)
        if (engine.ods == ods) return &engine;
    return nullptr;
}

std::string rootOf(const EngineRelease& engine) {
    return std::string(QUORVANE_FIREBIRD_ROOTS) + "/" + engine.folder;
}

bool installed(int ods) {
    const EngineRelease* engine = releaseOf(ods);
    return engine != nullptr &&
           std::filesystem::exists(rootOf(*engine) + "/plugins/lib" + engine->plugin + ".so");
}

// "host:path", "host/port:path" and the "inet://" forms name a server; an alias has no file to read.
bool namesLocalFile(const std::string& name) { return name.find(':') == std::string::npos; }

// Every field of the header page that is read: the page type first, the ODS after the page size.
constexpr std::size_t kHeaderRead = 20;
constexpr unsigned char kHeaderPageType = 1;
constexpr std::uint16_t kFirebirdOdsFlag = 0x8000;

}  // namespace

std::optional<int> odsMajorOfFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    char header[kHeaderRead] = {};
    // A file shorter than the bytes asked for fails here too and counts as having no known ODS.
    if (!file.read(header, sizeof header)) return std::nullopt;
    if (static_cast<unsigned char>(header[0]) != kHeaderPageType) return std::nullopt;
    std::uint16_t version = 0;
    // Copied with memcpy because the buffer has no guaranteed alignment for a 16-bit read; the
    // bytes are taken in the host's order.
    std::memcpy(&version, header + 18, sizeof version);
    // The top bit marks a Firebird file and the rest is the major version: 0x800C passes the test
    // and gives 12.
    if ((version & kFirebirdOdsFlag) == 0) return std::nullopt;
    return version & ~kFirebirdOdsFlag;
}

std::string odsAdvice(int fileOds) {
    const EngineRelease* engine = releaseOf(fileOds);
    if (engine == nullptr)
        return "The file is of ODS " + std::to_string(fileOds) +
               ", which neither Firebird 3 (ODS 12) nor Firebird 4 (ODS 13) opens";
    const std::string release = engine->release;
    std::string advice = "The file was made by " + release + " (ODS " + std::to_string(fileOds) +
                         ") and needs its engine: open it here with " + engine->package + " installed";
    if (fileOds == 12)
        return advice +
               " or through a Firebird 3 server, or move it to Firebird 4 with gbak: Firebird 3's gbak -b "
               "FILE BACKUP.fbk, then Firebird 4's gbak -c BACKUP.fbk NEWFILE";
    return advice + " (Debian 13; Debian 12 has no Firebird 4) or through a Firebird 4 server (host:path)";
}

std::optional<std::string> engineRootFor(const std::string& databaseName, const EngineScene& scene) {
    if (!scene.fileOds) return std::nullopt;
    const int ods = *scene.fileOds;
    const EngineRelease* engine = releaseOf(ods);
    // An unknown ODS is refused in every case. Whether the engine is installed matters only while
    // a choice is still open, not once the root is fixed or an engine chosen.
    if (engine == nullptr || (!scene.rootFixed && !scene.chosenOds && !scene.engineInstalled(ods)))
        throw DbError("Cannot open " + databaseName + ". " + odsAdvice(ods));
    // The chosen ODS must be one from the table, since its release is dereferenced unchecked;
    // prepareEngineFor stores only an ODS for which a root was returned.
    if (scene.chosenOds && *scene.chosenOds != ods) {
        throw DbError(
            "Cannot open " + databaseName + ": this program runs " + releaseOf(*scene.chosenOds)->release +
            "'s embedded engine since it opened a database of that release; start it again to open this "
            "one. " +
            odsAdvice(ods));
    }
    if (scene.rootFixed || scene.chosenOds) return std::nullopt;
    return rootOf(*engine);
}

void prepareEngineFor(const std::string& databaseName) {
    // The lock covers the decision and the setenv together, so two threads connecting at once
    // cannot choose different engines.
    static std::mutex guard;
    static std::optional<int> chosenOds;
    static bool rootFixed = false;
    const std::lock_guard lock(guard);
    // FIREBIRD is read only before a choice exists: afterwards it holds the value set below, which
    // would be mistaken for the user's own.
    if (!chosenOds && !rootFixed) {
        const char* named = std::getenv("FIREBIRD");
        rootFixed = named != nullptr && *named != '\0';
    }
    EngineScene scene;
    scene.fileOds = namesLocalFile(databaseName) ? odsMajorOfFile(databaseName) : std::nullopt;
    scene.chosenOds = chosenOds;
    scene.rootFixed = rootFixed;
    scene.engineInstalled = installed;
    // When this throws, chosenOds stays unset, so a refused first file does not prevent choosing
    // an engine for the next one.
    const std::optional<std::string> root = engineRootFor(databaseName, scene);
    if (root) {
        ::setenv("FIREBIRD", root->c_str(), 1);
        chosenOds = scene.fileOds;
    } else if (!chosenOds) {
        // The attach that follows makes the library settle on its own root, so later calls must
        // not choose another.
        rootFixed = true;
    }
}

}  // namespace db
