#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fileio/FileStamp.h"

namespace watch {

using Clock = std::chrono::steady_clock;

// The files of the folder that wait to be taken. A file is ready once its size
// and modification time have stayed as they are for the settle time, measured
// on a steady clock from the moment they last changed: never by comparing its
// modification time with the clock, which a scanner over the network may not
// share.
class SettleTracker {
  public:
    explicit SettleTracker(Clock::duration settle) : settle_(settle) {}

    // The file has this stamp now, or is gone (nothing); true when it is new or changed.
    bool saw(const std::string& name, const std::optional<fileio::FileStamp>& stamp, Clock::time_point now);
    // Starts the file's settle time again: something still writes it.
    void restart(const std::string& name, Clock::time_point now);
    // Not taken again until its stamp changes.
    void holdBack(const std::string& name);
    void forget(const std::string& name) { files_.erase(name); }
    // A full listing: the files not in it are gone.
    void keepOnly(const std::vector<std::string>& listed);

    // The names settled by now, in name order; held-back files are not among them.
    std::vector<std::string> ready(Clock::time_point now) const;
    // When the next waiting file may be ready; nothing when none waits.
    std::optional<Clock::time_point> nextReady() const;
    std::size_t waiting() const;

  private:
    struct File {
        fileio::FileStamp stamp;
        Clock::time_point since;
        bool heldBack = false;
    };

    Clock::duration settle_;
    std::map<std::string, File> files_;
};

}  // namespace watch
