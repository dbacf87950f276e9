#include "cli/RunLocks.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <future>
#include <iostream>
#include <system_error>
#include <thread>
#include <tuple>

#include "cli/ExitCode.h"
#include "cli/Interrupt.h"

namespace cli {

namespace {

struct Held {
    dev_t device;
    ino_t inode;
    std::string folder;
};

// With the signals held, a flock that waits could not be interrupted. It waits in a thread of its own
// (the kernel lists the run as waiting for the lock all the same) while this one reads the signals; a
// run stopped meanwhile ends with that thread still waiting, and the lock it may get goes with the process.
fileio::FolderLock lockFolder(const std::string& folder, bool wait) {
    if (!wait || !interruptsHeld()) return fileio::FolderLock(folder, wait);
    std::promise<fileio::FolderLock> taken;
    std::future<fileio::FolderLock> lock = taken.get_future();
    std::thread([folder, taken = std::move(taken)]() mutable {
        try {
            taken.set_value(fileio::FolderLock(folder, true));
        } catch (...) {
            taken.set_exception(std::current_exception());
        }
    }).detach();
    while (lock.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        waitForInterruption(std::chrono::milliseconds(100));
        stopIfInterrupted();
    }
    return lock.get();
}

}  // namespace

QCommandLineOption waitOption() {
    return QCommandLineOption("wait",
                              "Waits while another run holds one of the folders, instead of stopping.");
}

RunLocks::RunLocks(const std::string& command, const std::vector<std::string>& folders, bool wait) {
    std::vector<Held> held;
    for (const std::string& folder : folders) {
        struct stat info{};
        if (::stat(folder.c_str(), &info) != 0)
            throw RunStopped{"folder " + folder + ": " + std::strerror(errno)};
        held.push_back({info.st_dev, info.st_ino, folder});
    }
    const auto key = [](const Held& h) { return std::tie(h.device, h.inode); };
    std::ranges::sort(held, {}, key);
    // Two descriptors of one folder would each need the lock: the second would wait for the first.
    const auto same = std::ranges::unique(held, {}, key);
    held.erase(same.begin(), same.end());

    for (const Held& h : held) {
        try {
            locks_.push_back(lockFolder(h.folder, wait));
        } catch (const fileio::FolderBusy& busy) {
            throw RunStopped{std::string(busy.what()) + "; --wait waits for it"};
        }
    }
    for (const Held& h : held) {
        try {
            if (const std::size_t removed = fileio::removeLeftoverTemporaries(h.folder); removed > 0)
                std::cerr << "quorvane-cli " << command << ": removed " << removed
                          << " temporary file(s) left by an interrupted run in " << h.folder << '\n';
        } catch (const std::system_error& failure) {
            // A leftover is never at a scan's name and never read: it may wait for a later run.
            std::cerr << "quorvane-cli " << command << ": " << failure.what() << "; the run goes on\n";
        }
    }
}

}  // namespace cli
