/*
 * Runs the import as a service that watches a folder. run() checks the options, folders and
 * password first, then takes the folder locks, and only then builds the signal handling, batches,
 * notifier and watcher. The watcher starts once the database has opened, either at once or later
 * from the event loop through ServerWait. Wrong usage is returned as an exit code by refuse(),
 * while settings that a restart would not mend are thrown as LastingMistake.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <iostream>

#include "cli/Bytes.h"
#include "cli/Commands.h"
#include "cli/Credential.h"
#include "cli/ExitCode.h"
#include "cli/Folder.h"
#include "cli/ImportMoves.h"
#include "cli/RunLocks.h"
#include "cli/ServerWait.h"
#include "cli/WatchBatches.h"
#include "cli/WatchStart.h"
#include "watch/FileSystemKind.h"
#include "watch/ServiceNotifier.h"
#include "watch/StopSignals.h"
#include "watch/Watcher.h"

namespace cli {

namespace {

// Carries the message from duration() to run(), which catches it and turns it into kBadUsage.
struct BadOption : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Reads a number in the option's own unit; least is in that unit too, and unitSeconds converts it.
// For --rescan, 5 minutes become 5 * 60 * 1000 = 300000 ms, and the least value of 0.01 becomes
// 600 ms.
std::chrono::milliseconds duration(const QCommandLineParser& parser, const char* option, double unitSeconds,
                                   double least) {
    bool ok = false;
    const double value = parser.value(option).toDouble(&ok);
    // NaN needs the isfinite() test, since both comparisons would be false for it. The limit of
    // 366 days also keeps the rounded result far inside the integer range.
    if (!ok || !std::isfinite(value) || value < least || value * unitSeconds > 366.0 * 24 * 3600)
        throw BadOption(std::string("--") + option + " takes a number of at least " +
                        QString::number(least).toStdString());
    return std::chrono::milliseconds(std::llround(value * unitSeconds * 1000));
}

// At most four significant digits, without trailing zeros: 5000 ms gives "5 s" and 1500 ms gives
// "1.5 s".
std::string seconds(std::chrono::milliseconds value) {
    return QString::number(static_cast<double>(value.count()) / 1000.0, 'g', 4).toStdString() + " s";
}

// Returns the code it was given, so that a caller can print and leave in one statement.
int refuse(int code, const std::string& why) {
    std::cerr << "quorvane-cli watch: " << why << '\n';
    if (code == kBadUsage) std::cerr << "Try 'quorvane-cli watch --help'.\n";
    return code;
}

// What a folder setting must be before anything starts: there, a folder, and readable (FOLDER) or
// writable (DONE, FAILED) by the user the watch runs as. Mistakes that a restart does not mend.
void requireUsableFolder(const std::string& setting, const std::string& dir, int access) {
    const std::string under = " (under systemd: " + setting + "= in /etc/quorvane/watch-INSTANCE.conf)";
    if (dir.empty()) throw LastingMistake(kBadConfig, setting + " is empty: set it to a folder" + under);
    struct stat status{};
    if (::stat(dir.c_str(), &status) != 0)
        throw LastingMistake(kBadConfig, setting + " " + dir + ": " + std::strerror(errno) +
                                             ": make the folder, or set another" + under);
    if (!S_ISDIR(status.st_mode))
        throw LastingMistake(kBadConfig, setting + " " + dir + ": not a folder: set a folder" + under);
    // Asked of the system instead of worked out from the mode bits, so read-only mounts are
    // noticed too. X_OK is part of both callers' masks, because a folder's entries cannot be
    // reached without it.
    if (::access(dir.c_str(), access) != 0) {
        // Saved at once, as building the message and calling runningUser() may change errno.
        const int error = errno;
        // On a read-only file system new permissions would not help, so EROFS gets different
        // advice.
        throw LastingMistake(
            kNoPermission,
            setting + " " + dir + ": cannot " + (access & W_OK ? "write there" : "be read") + ": " +
                std::strerror(error) + ": the watch runs as user " + runningUser() +
                (error == EROFS ? "; under systemd, add ReadWritePaths=" + dir +
                                      " with \"systemctl edit quorvane-watch@INSTANCE\", or mount it writable"
                                : "; give it the folder, or set User= with \"systemctl edit "
                                  "quorvane-watch@INSTANCE\""));
    }
}

// A password file that systemd handed over empty (or missing: the unit's default) would only be
// refused by the server; the embedded engine needs none.
void requirePassword(const std::string& database) {
    if (namesLocalFile(database)) return;
    const Credential credential = systemdCredential("isc-password");
    // Only an empty credential without a problem text stops the start here. If none was found the
    // check passes, since the password may come from ISC_PASSWORD or the settings file.
    if (credential.found && credential.problem.empty() && credential.value.empty())
        throw LastingMistake(
            kBadConfig,
            "the password credential is empty or missing: write the password of the database "
            "user into /etc/quorvane/watch-INSTANCE.password (mode 600, owned by root)");
}

// A folder whose files the watch moves must not hold the watched folder either: its moves would
// come back as new files.
int checkOutside(const std::string& option, const std::string& dir, const std::string& folder) {
    // The second call swaps the two folders to test the other direction, for example FOLDER
    // /srv/in with DONE /srv. Only kBadUsage counts there; another result of the swapped call is
    // ignored.
    if (const int refused = checkMoveTarget(dir, folder); refused != kSuccess) return refused;
    if (checkMoveTarget(folder, dir) == kBadUsage)
        return refuse(kBadUsage, option + " " + dir + ": holds FOLDER");
    return kSuccess;
}

class Watch final : public Command {
  public:
    Watch()
        : Command("watch", "Watches FOLDER and imports each scan once it is complete, as a service.",
                  "Imports the *.jpg files of FOLDER as they arrive: each is taken once its size and time\n"
                  "have stayed the same for --settle seconds and no process holds it open for writing, then\n"
                  "stored with the import run and moved to DONE, as import --skip-existing --move-to does.\n"
                  "Runs until SIGTERM or SIGINT; SIGHUP looks through the folder at once. Under systemd it\n"
                  "tells its readiness and status and keeps its watchdog.") {}

  protected:
    // The defaults are texts that pass through the same parsing as typed values, so they must
    // satisfy the limits in run(). --move-to has no default, and run() checks that it was given.
    QList<QCommandLineOption> options() const override {
        return {
            QCommandLineOption("move-to", "Where stored files go (required; not inside FOLDER).", "DONE"),
            QCommandLineOption("failed-to",
                               "Where files that fail for a reason of their own go, each with NAME.reason.",
                               "FAILED"),
            QCommandLineOption("settle", "Seconds a file must stay unchanged (default 5).", "SECONDS", "5"),
            QCommandLineOption("rescan", "Minutes between full looks at the folder (default 5).", "MINUTES",
                               "5"),
            QCommandLineOption("retry-max", "The longest wait between tries of a failing batch (default 60).",
                               "SECONDS", "60"),
            QCommandLineOption("poll",
                               "auto (default): poll where the file system gives no events of other "
                               "machines' writes (CIFS, NFS, FUSE); always; never.",
                               "MODE", "auto"),
            QCommandLineOption("poll-interval", "Seconds between looks when polling (default 10).", "SECONDS",
                               "10"),
            QCommandLineOption("wait", "Waits for another run holding the folders instead of failing.")};
    }

    int run(const CommonArguments& common, const QCommandLineParser& parser) override {
        watch::WatchOptions options;
        options.folder = folderForImport(common.folder);
        try {
            options.settle = duration(parser, "settle", 1, 0);
            options.rescan = duration(parser, "rescan", 60, 0.01);
            options.retryMax = duration(parser, "retry-max", 1, 1);
            options.pollInterval = duration(parser, "poll-interval", 1, 0.1);
        } catch (const BadOption& bad) {
            return refuse(kBadUsage, bad.what());
        }
        const QString poll = parser.value("poll");
        if (poll != "auto" && poll != "always" && poll != "never")
            return refuse(kBadUsage, "--poll takes auto, always or never");
        if (!parser.isSet("move-to")) return refuse(kBadUsage, "--move-to DONE is required");

        // Tested before the folders, so an empty configuration is reported by its first missing
        // setting.
        if (common.database.empty())
            throw LastingMistake(
                kBadConfig,
                "DATABASE is empty: set it to the practice database (under systemd: DATABASE= "
                "in /etc/quorvane/watch-INSTANCE.conf; is that file there?)");
        requireUsableFolder("FOLDER", common.folder, R_OK | X_OK);
        WatchFolders folders{common.database, options.folder, toBytes(parser.value("move-to")), std::nullopt};
        requireUsableFolder("DONE", folders.done, W_OK | X_OK);
        if (const int refused = checkOutside("--move-to", folders.done, common.folder); refused != kSuccess)
            return refused;
        if (parser.isSet("failed-to")) {
            folders.failed = toBytes(parser.value("failed-to"));
            requireUsableFolder("FAILED", *folders.failed, W_OK | X_OK);
            if (const int refused = checkOutside("--failed-to", *folders.failed, common.folder);
                refused != kSuccess)
                return refused;
        }
        requirePassword(common.database);
        // All the folders go into one RunLocks, which puts them in its own fixed order; locking
        // them one by one here would lose that protection against two runs blocking each other.
        std::vector<std::string> held{common.folder, folders.done};
        if (folders.failed) held.push_back(*folders.failed);
        // Needs a name: a temporary would release the folders at the end of the statement.
        // Declared before the objects below, it is destroyed after them, so the folders stay held
        // until they are gone.
        const RunLocks locks("watch", held, parser.isSet("wait"));
        const bool remote = watch::missesRemoteWrites(common.folder);
        // "always" polls on any file system, "auto" only where remote writes would be missed.
        // "never" relies on events even there.
        options.poll = poll == "always" || (poll == "auto" && remote);

        // Before the client library starts its threads, which must inherit the blocked signals.
        watch::StopSignals stopSignals;
        // The watcher is given references to batches and notifier, so both are declared before it
        // and outlive it.
        WatchBatches batches(folders, common.json);
        watch::ServiceNotifier notifier;
        // A batch handles its entries without returning to the event loop in between, so the
        // watchdog is also fed from here.
        batches.onEntry([&notifier] { notifier.keepAlive(); });
        watch::Watcher watcher(options, batches, notifier);
        // Ends exec() below with 0, which leads to the final summary.
        QObject::connect(&stopSignals, &watch::StopSignals::stop, [] { QCoreApplication::exit(0); });

        // Called once, either directly below or by ServerWait. It captures by reference, which
        // holds because the event loop runs inside this function, while these locals still exist.
        const auto begin = [&] {
            std::cerr << "quorvane-cli watch: watching " << common.folder << " ("
                      << (options.poll ? "polling every " + seconds(options.pollInterval)
                                       : std::string("file-system events"))
                      << (remote ? ", a network file system" : "") << "), settle " << seconds(options.settle)
                      << ", stored files to " << folders.done
                      << (folders.failed ? ", failed files to " + *folders.failed : std::string()) << '\n'
                      << std::flush;
            // Not before: a look at the folder while the start waits would run a batch before the
            // table has told what is stored already.
            QObject::connect(&stopSignals, &watch::StopSignals::rescan, &watcher, &watch::Watcher::rescan);
            watcher.start();
        };
        ServerWait wait(batches, notifier, options.retryMax);
        // A lasting mistake in this first try leaves run() as an exception, before the event loop
        // has started.
        if (wait.tryOpen() == ServerWait::Opened) {
            begin();
        } else {
            // Returns at once; the tries are made by the timer once exec() runs.
            wait.waitOn(begin);
        }
        const int code = QCoreApplication::exec();

        // Comes before the code is looked at, so the service manager is told of the stop after a
        // failure as well.
        notifier.stopping();
        // A code other than success comes from a loop ended by a failure, and the summary is then
        // left out.
        if (code != kSuccess) return code;
        // Read after the loop has ended. If the stop came while the server was still awaited, the
        // watcher was never started.
        const watch::WatchCounts& counts = watcher.counts();
        batches.finalSummary(counts.stored, counts.failed, counts.waiting);
        return kSuccess;
    }
};

}  // namespace

std::unique_ptr<Command> makeWatchCommand() { return std::make_unique<Watch>(); }

}  // namespace cli
