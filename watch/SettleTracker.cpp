/*
 * Keeps, for each file name, the last stamp seen and the moment its quiet time counts from. saw
 * feeds it, restart and holdBack alter only names already known, and ready, nextReady and waiting
 * read the result without changing it. The current time is passed in by the caller, so one pass
 * over many files can use a single instant.
 */
#include "watch/SettleTracker.h"

#include <algorithm>
#include <set>

namespace watch {

bool SettleTracker::saw(const std::string& name, const std::optional<fileio::FileStamp>& stamp,
                        Clock::time_point now) {
    if (!stamp) return files_.erase(name) > 0;
    const auto known = files_.find(name);
    if (known == files_.end()) {
        files_.emplace(name, File{*stamp, now});
        return true;
    }
    if (known->second.stamp == *stamp) return false;
    // The fresh File also clears heldBack, which is how a changed file gets another try.
    known->second = File{*stamp, now};
    return true;
}

void SettleTracker::restart(const std::string& name, Clock::time_point now) {
    if (const auto known = files_.find(name); known != files_.end()) known->second.since = now;
}

void SettleTracker::holdBack(const std::string& name) {
    if (const auto known = files_.find(name); known != files_.end()) known->second.heldBack = true;
}

void SettleTracker::keepOnly(const std::vector<std::string>& listed) {
    const std::set<std::string> present(listed.begin(), listed.end());
    std::erase_if(files_, [&present](const auto& file) { return !present.contains(file.first); });
}

std::vector<std::string> SettleTracker::ready(Clock::time_point now) const {
    std::vector<std::string> names;
    // With a settle time of 5 s, a file unchanged since second 10 is ready at second 15 exactly,
    // the same instant nextReady gives.
    for (const auto& [name, file] : files_)
        if (!file.heldBack && now - file.since >= settle_) names.push_back(name);
    return names;
}

std::optional<Clock::time_point> SettleTracker::nextReady() const {
    std::optional<Clock::time_point> next;
    for (const auto& [name, file] : files_)
        if (!file.heldBack && (!next || file.since + settle_ < *next)) next = file.since + settle_;
    return next;
}

std::size_t SettleTracker::waiting() const {
    return static_cast<std::size_t>(
        std::ranges::count_if(files_, [](const auto& file) { return !file.second.heldBack; }));
}

}  // namespace watch
