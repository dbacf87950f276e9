#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fileio/FileMove.h"
#include "runs/EntryRecord.h"

namespace cli {

// Whether DIR can take the files of FOLDER: 0, or the exit code once stderr
// says why (usage when DIR is FOLDER or inside it; a run that cannot start
// when DIR is missing, not a folder, or not writable). Writes nothing.
int checkMoveTarget(const std::string& dir, const std::string& folder);

// The files that an import stored, or found stored, moved to DIR once the
// run has committed, each an entry of its own: "moved" with the path it went
// to, or "kept" with why it stayed.
class ImportMoves {
  public:
    explicit ImportMoves(const std::string& dir);

    // Before the import reads the file: the stamp it must still have when it is moved.
    void look(const std::string& path);
    // The file last looked at is stored.
    void take(const std::string& name, const std::string& path);
    // The files taken and their bytes, for the progress line.
    std::uint64_t count() const noexcept { return taken_.size(); }
    std::uint64_t bytes() const noexcept;
    // Moves every file taken, in the order taken, each "moved" or "kept" entry given to the sink.
    void moveAll(const runs::EntrySink& sink) const;

  private:
    struct Taken {
        std::string name;
        std::string path;
        std::optional<fileio::FileStamp> stamp;
    };

    std::string dir_;
    std::string lookedAt_;
    std::optional<fileio::FileStamp> stamp_;
    std::vector<Taken> taken_;
};

}  // namespace cli
