/*
 * Drives the tracker with invented times and stamps, so settling is checked to the second without
 * sleeping or touching files. Sightings go in through saw, and ready and nextReady are asked for
 * what follows from them.
 */
#include <gtest/gtest.h>

#include "watch/SettleTracker.h"

namespace {

using namespace std::chrono_literals;
using watch::Clock;

// The second argument changes just the modification time, which must count as a change even at
// equal size.
fileio::FileStamp stamp(off_t size, long nanoseconds = 0) { return {size, {1700000000, nanoseconds}}; }

const Clock::time_point t0{};

TEST(SettleTracker, AFileIsReadyOnlyOnceItsStampHasStoodForTheSettleTime) {
    watch::SettleTracker tracker(5s);
    struct Step {
        const char* what;
        Clock::duration at;
        std::optional<fileio::FileStamp> stamp;
        std::vector<std::string> ready;
    };
    // With 5s to settle, the growth at 4s moves readiness from 5s to 9s, and the touch at 10s
    // moves it to 15s.
    const std::vector<Step> steps = {
        {"new", 0s, stamp(10), {}},
        {"grown before it settled: counts from now", 4s, stamp(20), {}},
        {"same stamp again changes nothing", 8s, stamp(20), {}},
        {"settled", 9s, stamp(20), {"a"}},
        {"touched: only the time changed", 10s, stamp(20, 1), {}},
        {"settled again", 15s, stamp(20, 1), {"a"}},
        {"gone", 16s, std::nullopt, {}},
        {"back, new to the tracker", 17s, stamp(20, 1), {}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        tracker.saw("a", step.stamp, t0 + step.at);
        EXPECT_EQ(tracker.ready(t0 + step.at), step.ready);
    }
    // Back at 17s, plus 5s.
    EXPECT_EQ(tracker.nextReady(), t0 + 22s);
}

TEST(SettleTracker, AHeldBackFileWaitsForAChange) {
    watch::SettleTracker tracker(1s);
    tracker.saw("failed", stamp(10), t0);
    tracker.saw("other", stamp(10), t0 + 5s);
    tracker.holdBack("failed");
    EXPECT_EQ(tracker.ready(t0 + 10s), std::vector<std::string>{"other"});
    EXPECT_EQ(tracker.waiting(), 1u);
    EXPECT_FALSE(tracker.saw("failed", stamp(10), t0 + 11s)) << "a rescan of the same file";
    // Asking does not use a file up: "other" is given again.
    EXPECT_EQ(tracker.ready(t0 + 20s), std::vector<std::string>{"other"});
    EXPECT_TRUE(tracker.saw("failed", stamp(11), t0 + 21s));
    // The changed stamp ends the hold, and 21s + 1s is just reached.
    EXPECT_EQ(tracker.ready(t0 + 22s), (std::vector<std::string>{"failed", "other"}));
}

TEST(SettleTracker, RestartAndListing) {
    watch::SettleTracker tracker(1s);
    tracker.saw("writing", stamp(10), t0);
    tracker.saw("gone", stamp(10), t0);
    tracker.restart("writing", t0 + 3s);
    // The earliest counts: "gone" at 1s, before "writing" at 3s + 1s.
    EXPECT_EQ(tracker.nextReady(), t0 + 1s);
    tracker.keepOnly({"writing"});
    EXPECT_EQ(tracker.nextReady(), t0 + 4s);
    EXPECT_TRUE(tracker.ready(t0 + 3500ms).empty());
    tracker.forget("writing");
    EXPECT_FALSE(tracker.nextReady());
}

}  // namespace
