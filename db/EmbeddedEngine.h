#pragma once

#include <functional>
#include <optional>
#include <string>

namespace db {

// The on-disk structure's major version in a database file's header page: 12
// for a file of Firebird 3, 13 for one of Firebird 4. Nothing when the file
// cannot be read or its first page is no database header.
std::optional<int> odsMajorOfFile(const std::string& path);

// What the process knows when a database file is to be opened by the embedded engine.
struct EngineScene {
    std::optional<int> fileOds;
    // The ODS of the engine the process chose at an earlier attach; nothing when it chose none.
    std::optional<int> chosenOds;
    // An earlier attach went ahead without a choice, or the user named the root (FIREBIRD):
    // the client library keeps the root it started with.
    bool rootFixed = false;
    std::function<bool(int ods)> engineInstalled;
};

// The root folder to name to the client library before the attach, nothing
// when it keeps its own; throws DbError saying which engine the file needs
// and how to get it.
std::optional<std::string> engineRootFor(const std::string& databaseName, const EngineScene& scene);

// The same for this process, and the root named (FIREBIRD) when one is
// chosen; a name that is no local file keeps the root as it is. Before every
// attach: the client library reads its root once, at the first.
void prepareEngineFor(const std::string& databaseName);

// What a refusal of the file's ODS adds to the engine's text: which engine the file needs and how to get it.
std::string odsAdvice(int fileOds);

}  // namespace db
