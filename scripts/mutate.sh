#!/usr/bin/env bash
# Takes out the data-safety guarantees one at a time and checks that a test
# notices each: for every mutation below, a copy of the committed tree (HEAD)
# gets that one change, is rebuilt, and the tests that should catch it are run.
# Prints a table mutation | tests | killed/survived and exits non-zero when a
# mutation survives, does not apply or does not build. Not part of ./test: it
# rebuilds once per mutation (ccache makes most of that cheap).
#
#   scripts/mutate.sh [NAME...]     only the named mutations
#
# The developer's tree is never touched: the copy lives in build-mutate/ (or
# $QUORVANE_MUTATE_DIR), laid out as the tree is so that ccache finds what the
# usual build already compiled. The tests need the Firebird server of
# scripts/test-server.sh on 127.0.0.1:3050 (QUORVANE_TEST_SERVER & co.), as
# ctest does.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
copy=${QUORVANE_MUTATE_DIR:-$root/build-mutate}
jobs=${QUORVANE_JOBS:-2}
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}

# HEAD is unpacked beside the copy, and only the files that differ are put in
# it, so that the copy's build stays up to date and is not redone each time.
rm -rf "$copy/incoming"
mkdir -p "$copy/incoming" "$copy/src"
git -C "$root" archive HEAD | tar -x -C "$copy/incoming"
python3 - "$copy/incoming" "$copy/src" <<'SYNC'
import pathlib, shutil, sys
incoming, src = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
wanted = {p.relative_to(incoming) for p in incoming.rglob("*") if p.is_file()}
for path in sorted(p for p in src.rglob("*") if p.is_file() and p.relative_to(src).parts[0] != "build"):
    if path.relative_to(src) not in wanted:
        path.unlink()
for relative in wanted:
    target = src / relative
    if not target.is_file() or target.read_bytes() != (incoming / relative).read_bytes():
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(incoming / relative, target)
        shutil.copymode(incoming / relative, target)
SYNC
rm -rf "$copy/incoming"
cmake -S "$copy/src" -B "$copy/src/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVANE_WERROR=ON \
    -DQUORVANE_SANITIZE=OFF -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache >/dev/null

exec python3 - "$copy/src" "$jobs" "$@" <<'PYTHON'
import pathlib
import subprocess
import sys

src = pathlib.Path(sys.argv[1])
jobs = sys.argv[2]
only = set(sys.argv[3:])
build = src / "build"

CLI = ["cli_tests", "quorvane-cli"]
FILEIO = ["fileio_tests"]
RELIABILITY = ["reliability_tests", "reliability_driver"]
WATCH = ["watch_tests", "quorvane-cli"]

# name, what it takes out, [(file, text, replacement)], targets, tests (ctest -R)
MUTATIONS = [
    ("fsync-file", "the flush of the temporary file before its rename",
     [("fileio/SafeFileWrite.cpp",
       "        if (::fsync(fd) != 0) throw std::system_error(errno, std::generic_category());\n", "")],
     CLI, "FileSystemCallsTest.AnExtraction"),
    ("fsync-folder", "the flush of the folder before the commit",
     [("fileio/DurableNames.cpp", "const int failure = ::fsync(fd) == 0 ? 0 : errno;",
       "const int failure = 0;")],
     CLI, "FileSystemCallsTest.AnExtraction"),
    ("folder-not-added", "the folder of a new file among those flushed before the commit",
     [("extract/ExtractRun.cpp", "    flushes.add(target);\n", "    (void)flushes;\n")],
     CLI, "FileSystemCallsTest.AnExtraction"),
    ("commit-prerequisites", "the commit's prerequisites (the folder flushes) run before it",
     [("db/Transaction.cpp",
       "    for (const auto& prerequisite : prerequisites_) prerequisite->beforeCommit();\n", "")],
     CLI, "FileSystemCallsTest.AnExtraction"),
    ("no-temporary-file", "the temporary file: the bytes go straight to the target, removed on failure",
     [("fileio/TemporaryFile.cpp", 'std::string name = folder + "/" + prefix + suffix;',
       "std::string name = folder;\n        (void)prefix;"),
      ("fileio/SafeFileWrite.cpp", "    TemporaryFile file(folder, kExtractTemporaryPrefix);",
       "    TemporaryFile file(target, kExtractTemporaryPrefix);"),
      ("fileio/SafeFileWrite.cpp", "    if (!renameWithoutReplacing(file.path(), target))",
       "    if (false && !renameWithoutReplacing(file.path(), target))")],
     FILEIO, "SafeFileWrite.WhileTheBytesAreWritten"),
    ("temporary-file-kept", "the removal of the temporary file after a failure",
     [("fileio/TemporaryFile.cpp", "    if (!path_.empty()) ::unlink(path_.c_str());\n", "")],
     FILEIO + CLI, "SafeFileWriteFailureTest|FileSystemFaultCallsTest"),
    ("rename-replaces", "RENAME_NOREPLACE: the rename replaces what stands at the target",
     [("fileio/DurableNames.cpp", "to.c_str(), RENAME_NOREPLACE)", "to.c_str(), 0)")],
     CLI, "FileSystemCallsTest.AnExtraction"),
    ("move-replaces", "RENAME_NOREPLACE for a move: a file moved to DIR replaces one of its name",
     [("fileio/DurableNames.cpp", "to.c_str(), RENAME_NOREPLACE)", "to.c_str(), 0)")],
     CLI, "MoveToTest"),
    ("resume-unflushed", "the flush of a resumed row's file before its row takes the placeholder",
     [("extract/ResumeRow.cpp", "    if (::fsync(file.get()) != 0)\n", "    if (false)\n")],
     CLI, "FileSystemCallsTest.AResumedFile"),
    ("resume-folder-not-added", "the folder of a resumed file among those flushed before the commit",
     [("extract/ResumeRow.cpp", "    flushes.add(target);\n", "    (void)flushes;\n")],
     CLI, "FileSystemCallsTest.AResumedFile"),
    ("move-folder-unflushed", "the flush of FOLDER after a file was moved out of it",
     [("fileio/FileMove.cpp", "for (const std::string& folder : {folderOf(target), folderOf(source)}) {",
       "for (const std::string& folder : {folderOf(target)}) {")],
     CLI, "FileSystemCallsTest.AMovedFile"),
    ("move-copy-unflushed", "the flush of a move's copy on another file system before its rename",
     [("fileio/FileMove.cpp",
       "    if (::fsync(fd) != 0) throw std::system_error(errno, std::generic_category());\n", "")],
     CLI, "MoveCallsTest.*/AcrossFileSystems"),
    ("move-copy-folder-unflushed", "the flush of DIR after a move's copy took its name, before the source goes",
     [("fileio/FileMove.cpp",
       "    if (const int failure = flushFolder(targetFolder); failure != 0)\n"
       "        return stays(flushFailure(targetFolder, failure) + \"; the file was left in place\");\n", "")],
     CLI, "MoveCallsTest.*/AcrossFileSystems"),
    ("move-copy-source-unflushed", "the flush of FOLDER after a copied file left it",
     [("fileio/FileMove.cpp",
       "    if (const int failure = flushFolder(folderOf(source)); failure != 0)\n"
       "        moved.reason = flushFailure(folderOf(source), failure);\n", "")],
     CLI, "MoveCallsTest.*/AcrossFileSystems"),
    ("move-target-folder-unflushed", "the flush of DIR after a file was renamed into it",
     [("fileio/FileMove.cpp", "for (const std::string& folder : {folderOf(target), folderOf(source)}) {",
       "for (const std::string& folder : {folderOf(source)}) {")],
     CLI, "MoveCallsTest.*/WithinOneFileSystem"),
    ("move-identical-unflushed", "the flush of an identical file found in DIR before the source goes",
     [("fileio/FileMove.cpp", "    return ::fsync(fd.get()) == 0 ? 0 : errno;", "    return 0;")],
     CLI, "MoveCallsTest.*OntoAnIdenticalFile"),
    ("move-identical-folder-unflushed", "the flush of DIR holding an identical file before the source goes",
     [("fileio/FileMove.cpp",
       "    if (const int failure = flushFolder(targetFolder); failure != 0)\n"
       "        return stays(flushFailure(targetFolder, failure));\n", "    (void)targetFolder;\n")],
     CLI, "MoveCallsTest.*OntoAnIdenticalFile"),
    ("move-identical-source-unflushed", "the flush of FOLDER after a file found identical in DIR left it",
     [("fileio/FileMove.cpp",
       "    if (const int failure = flushFolder(folderOf(source)); failure != 0)\n"
       "        moved.reason += \"; \" + flushFailure(folderOf(source), failure);\n", "")],
     CLI, "MoveCallsTest.*OntoAnIdenticalFile"),
    ("move-copy-source-kept", "the removal of the source once its copy is durable in DIR",
     [("fileio/FileMove.cpp", "    if (::unlink(source.c_str()) != 0)\n        return stays(\"copied to \"",
       "    if (false)\n        return stays(\"copied to \"")],
     CLI, "MoveCallsTest.*/AcrossFileSystems"),
    ("move-identical-source-kept", "the removal of the source once an identical file in DIR is durable",
     [("fileio/FileMove.cpp", "    if (::unlink(source.c_str()) != 0)\n        return stays(\"an identical file is at \"",
       "    if (false)\n        return stays(\"an identical file is at \"")],
     CLI, "MoveCallsTest.*OntoAnIdenticalFile"),
    ("resume-takes-differing", "the comparison of a resumed row's file with its BLOB",
     [("extract/ResumeRow.cpp", "    if (!difference.empty()) return {Outcome::Differs, std::move(difference)};\n", "")],
     CLI, "ResumeTest.FinishesWithTheWholeFile"),
    ("fallback-replaces", "the link-and-unlink fallback: a plain rename that replaces instead",
     [("fileio/DurableNames.cpp", "    if (::link(from.c_str(), to.c_str()) != 0) return false;\n"
       "    ::unlink(from.c_str());\n    return true;", "    return ::rename(from.c_str(), to.c_str()) == 0;")],
     CLI, "FileSystemCallsTest.WithoutRenameNoreplace"),
    ("fallback-temporary-kept", "the removal of the temporary name once the fallback's link is made",
     [("fileio/DurableNames.cpp", "    ::unlink(from.c_str());\n    return true;", "    return true;")],
     CLI, "FileSystemCallsTest.WithoutRenameNoreplace"),
    ("fallback-missing", "the fallback itself: no file without RENAME_NOREPLACE",
     [("fileio/DurableNames.cpp", "if (errno != EINVAL && errno != ENOSYS) return false;", "return false;")],
     CLI, "FileSystemCallsTest.WithoutRenameNoreplace"),
    ("close-unchecked", "the check of the temporary file's close",
     [("fileio/TemporaryFile.cpp", "    if (!fd_.close()) throw std::system_error(errno, std::generic_category());",
       "    fd_.close();")],
     CLI, "FileSystemFaultCallsTest.*FileCloseFails"),
    ("fsync-unchecked", "the check of the temporary file's flush",
     [("fileio/SafeFileWrite.cpp", "        if (::fsync(fd) != 0) throw std::system_error(errno, std::generic_category());",
       "        (void)::fsync(fd);")],
     CLI, "FileSystemFaultCallsTest.*FileFlushFails"),
    ("taken-name-fails", "a new draw when the temporary name is taken",
     [("fileio/TemporaryFile.cpp", "        if (errno != EEXIST) return;", "        return;")],
     CLI, "FileSystemCallsTest.ATakenTemporaryName"),
    ("length-check", "the length check: a file that does not hold the BLOB's length is kept",
     [("extract/BlobSource.cpp", "if (given != expected_ || held != expected_) {",
       "if (false && (given != expected_ || held != expected_)) {")],
     CLI, "FileSystemCallsTest.AFileShorterThanItsBlob"),
    ("listed-size", "the check that the file opened is the size the listing gave FILE_SIZE",
     [("import/ImportRun.cpp", "    requireListedSize(entry, fullPath);\n", "    (void)&requireListedSize;\n")],
     CLI + ["import_tests", "import_driver"], "ChangedWhileReadTest.*GrewAfterTheListing"),
    ("changed-while-read", "the check that the file did not change while its BLOB was read",
     [("fileio/FileReader.cpp", "if (offset != size() || FileStamp::of(info) != opened_) throw",
       "if (false) throw")],
     FILEIO + CLI, "FileReaderChangeTest|ChangedWhileReadTest.*GrewWhileRead"),
    ("path-in-name", "the refusal of a stored name that is a path",
     [("extract/ExtractRun.cpp",
       "    if (name.find('/') != std::string::npos) throw fileio::NameRefused(target, \"the name is a path\");\n",
       "    (void)name;\n")],
     RELIABILITY, "HostileExtractNameTest"),
    ("stop-commits", "the rollback of a stopped extraction: its posted rows are committed",
     [("extract/ExtractRun.cpp",
       "    } catch (const std::exception& failure) {\n"
       "        window.fileDone(rowRecord(row, std::move(names), runs::Outcome::Fail, failure.what()));\n"
       "        throw;",
       "    } catch (const std::exception& failure) {\n"
       "        window.fileDone(rowRecord(row, std::move(names), runs::Outcome::Fail, failure.what()));\n"
       "        c.traMain.commit();\n        throw;")],
     CLI, "FileSystemFaultCallsTest.TheRunStops"),
    ("import-commits-each-file", "one commit at the end of an import: each file is committed as it is posted",
     [("import/ImportRun.cpp", "\n    window.countAndShow(", "\n    c.traMain.commitRetaining();\n    window.countAndShow(")],
     RELIABILITY, "KillDuringImport.AKillAtEachPoint"),
    ("extract-commits-each-row", "one commit at the end of an extraction: each row is committed as it is posted",
     [("extract/ExtractRun.cpp", "        end = extractRow(row, flushes, names, way.existing);\n",
       "        end = extractRow(row, flushes, names, way.existing);\n        c.traMain.commitRetaining();\n")],
     RELIABILITY, "KillDuringExtraction.AKillAtEachPoint"),
    ("folder-unlocked", "the folder lock: a second run works on a folder in use",
     [("fileio/FolderLock.cpp", "    while (::flock(fd_.get(), LOCK_EX | (wait ? 0 : LOCK_NB)) != 0) {",
       "    while (false && ::flock(fd_.get(), LOCK_EX | (wait ? 0 : LOCK_NB)) != 0) {")],
     CLI, "RunLockServerTest"),
    ("dir-unlocked", "the lock on DIR of import --move-to",
     [("cli/Import.cpp", "            held.push_back(dir);\n", "")],
     CLI, "HeldFolderTest.ARunThatWouldWriteThere"),
    ("locks-unordered", "the one order of the locks: each run takes its folders in its own order",
     [("cli/RunLocks.cpp", "    std::ranges::sort(held, {}, key);\n", "")],
     CLI, "RunLockServerTest.RunsThatCross"),
    ("leftovers-unflushed", "the flush of a folder after leftover temporary files were removed from it",
     [("fileio/FolderLock.cpp", "    if (removed > 0)\n", "    if (false)\n")],
     CLI, "LeftoverTest"),
    ("leftover-names-widened", "the check of a leftover's name: any name beginning \".quorvane-\" is removed",
     [("fileio/FolderLock.cpp", "        if (!isTemporaryName(entry->d_name)) continue;",
       "        if (!std::string_view(entry->d_name).starts_with(\".quorvane-\")) continue;")],
     FILEIO, "LeftoverTemporariesTest"),
    ("leftover-not-only-files", "the check that a leftover is a file: a link of its name is removed too",
     [("fileio/FolderLock.cpp", "            !S_ISREG(info.st_mode))", "            S_ISDIR(info.st_mode))")],
     FILEIO, "LeftoverTemporariesTest"),
    ("reason-unflushed", "the flush of a failed file's reason under its temporary name, before its rename",
     [("cli/FailedFiles.cpp",
       "    if (::fsync(file.fd()) != 0) throw std::system_error(errno, std::generic_category(), \"flush \" + target);\n",
       "")],
     WATCH, "WatchCallsTest"),
    ("reason-folder-unflushed", "the flush of FAILED once the reason has its name, before the scan follows it",
     [("cli/FailedFiles.cpp",
       "    if (const int failure = fileio::flushFolder(folder); failure != 0)\n"
       "        throw std::system_error(failure, std::generic_category(), \"flush folder \" + folder);\n", "")],
     WATCH, "WatchCallsTest"),
    ("reason-after-scan", "the reason before the scan: the scan moves to FAILED first",
     [("cli/FailedFiles.cpp",
       "    try {\n"
       "        writeReason(reasonFile, failedDir,\n"
       "                    \"file: \" + name + \"\\nreason: \" + reason + \"\\ntime: \" + now() + \"\\n\");\n"
       "    } catch (const std::system_error& failure) {\n"
       "        return {false, std::string(\"cannot write its reason: \") + failure.what()};\n"
       "    }\n"
       "    fileio::MoveResult result = fileio::moveFile(path, target, stamp);\n",
       "    fileio::MoveResult result = fileio::moveFile(path, target, stamp);\n"
       "    try {\n"
       "        writeReason(reasonFile, failedDir,\n"
       "                    \"file: \" + name + \"\\nreason: \" + reason + \"\\ntime: \" + now() + \"\\n\");\n"
       "    } catch (const std::system_error& failure) {\n"
       "        return {false, std::string(\"cannot write its reason: \") + failure.what()};\n"
       "    }\n")],
     WATCH, "WatchCallsTest"),
    ("watch-forgets-stored", "the rows committed since the start: a stored file that could not move is stored again",
     [("cli/WatchBatches.cpp", "            stored_->catchUp(session_.database(), session_.transaction());\n", "")],
     WATCH, "WatchFaultTest.AFullDisk"),
    ("watch-stored-ignores-change", "the bytes compared: a file of a stored row's name and size counts as stored",
     [("verify/AlreadyStored.cpp",
       "        if (equalsFile(database, transaction, candidate.blob, filePath)) return candidate.id;",
       "        if (equalsFile(database, transaction, candidate.blob, filePath) || true) return candidate.id;")],
     ["verify_tests"] + WATCH, "AlreadyStoredTest.OnlyARow|WatchOnceTest"),
    ("move-ignores-change", "the stamp check before a move: a file written again since it was stored is moved",
     [("fileio/FileMove.cpp", "    if (*now != expected) return stays(\"changed since it was imported: not moved\");\n",
       "")],
     WATCH, "WatchFaultTest.AFileReplaced"),
    ("watch-stops-at-once", "the stop signals read from the event loop: SIGTERM ends a batch where it stands",
     [("watch/StopSignals.cpp", "    if (::pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0)\n",
       "    if (false)\n")],
     WATCH, "WatchFaultTest.AStopDuringABatch"),
    ("watch-trusts-failed-batch", "the rows read again before the next batch, as a failed one may have been committed",
     [("cli/WatchBatches.cpp", "            stored_->catchUp(session_.database(), session_.transaction());\n", "")],
     ["reliability_tests", "quorvane-cli"], "WatchServerOutage.ABatchThatFailsAfterItsCommit"),
    # interrupted runs
    ("signals-not-held", "SIGINT and SIGTERM blocked before the client library loads: the engine sees them",
     [("cli/Interrupt.cpp", "    if (::pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0)\n", "    if (false)\n")],
     RELIABILITY, "InterruptedMovingImport"),
    ("interrupted-import-commits", "the rollback of an interrupted import: what it posted is committed",
     [("cli/Import.cpp", "        window.stopBetweenEntries(runs::Operation::Import, stopIfInterrupted);\n",
       "        window.stopBetweenEntries(runs::Operation::Import, [&session] {\n"
       "            if (interruption()) session.transaction().commitRetaining();\n"
       "            stopIfInterrupted();\n"
       "        });\n")],
     RELIABILITY, "InterruptedMovingImport"),
    ("interrupted-extraction-commits", "the rollback of an interrupted extraction: its rows become \"A\"",
     [("cli/Extract.cpp", "        window.stopBetweenEntries(runs::Operation::Extraction, stopIfInterrupted);\n",
       "        window.stopBetweenEntries(runs::Operation::Extraction, [&session] {\n"
       "            if (interruption()) session.transaction().commitRetaining();\n"
       "            stopIfInterrupted();\n"
       "        });\n")],
     RELIABILITY, "InterruptedRun.AnExtraction"),
    ("import-not-stopped", "the stop before an import's next file: a signal waits for the end of the run",
     [("cli/CliWindow.h", "        if (stopBefore_ == runs::Operation::Import && stopCheck_) stopCheck_();\n", "")],
     RELIABILITY, "InterruptedMovingImport"),
    ("extraction-not-stopped", "the stop before an extraction's next row: a signal waits for the end of the run",
     [("cli/CliWindow.h", "        if (stopBefore_ == runs::Operation::Extraction && stopCheck_) stopCheck_();\n",
       "")],
     RELIABILITY, "InterruptedRun.AnExtraction"),
    ("moves-not-stopped", "the stop between two moves of an import: a signal waits for the last move",
     [("cli/Import.cpp", "                    report.add(entry);\n                    stopIfInterrupted();\n",
       "                    report.add(entry);\n")],
     RELIABILITY, "InterruptedMovingImport"),
    ("read-only-not-stopped", "the stop between two entries of check and verify",
     [("cli/ReadOnlyRun.cpp", "            report.add(entry);\n            stopIfInterrupted();\n",
       "            report.add(entry);\n")],
     RELIABILITY, "InterruptedReadOnlyRun"),
    ("wait-not-interrupted", "the wait for a folder that asks for the signals: a blocked signal waits for the lock",
     [("cli/RunLocks.cpp", "    if (!wait || !interruptsHeld()) return fileio::FolderLock(folder, wait);\n",
       "    return fileio::FolderLock(folder, wait);\n")],
     RELIABILITY, "InterruptedWait"),
    ("reason-lines-kept", "a reason of several lines joined into one line of the human output",
     [("cli/Report.cpp", "line += \": \" + oneLine(entry.reason);", "line += \": \" + entry.reason;")],
     CLI, "ReasonLineTest"),
    # the watch at the door
    ("watch-redrop-stored-again", "the table asked before each batch: a scan dropped again is stored again",
     [("cli/WatchBatches.cpp",
       "        return stored_->find(session_.database(), session_.transaction(), name, size, path);",
       "        (void)name, (void)size, (void)path;\n        return std::optional<std::int32_t>{};")],
     WATCH, "WatchOnceTest"),
    ("watch-late-commits-missed", "the holes below the highest ID seen read again: a row committed late is missed",
     [("verify/AlreadyStored.cpp",
       "        addHoles(holes, hole.first, hole.last, readRows(select, transaction, hole.first, hole.last),\n"
       "                 hole.mark);\n", "        (void)hole;\n")],
     ["verify_tests"], "AlreadyStoredTest.RowsCommitted|AlreadyStoredHolesTest.ARowCommitted"),
    ("watch-gap-above-unseen", "the IDs skipped among the rows above the highest seen kept as holes",
     [("verify/AlreadyStored.cpp", "        if (!above.empty() && !gapless) {\n", "        if (!above.empty() && !gapless && false) {\n")],
     ["verify_tests"], "AlreadyStoredHolesTest.ARowCommitted"),
    ("watch-hole-dropped-early", "a hole kept while a transaction that may fill it is open",
     [("verify/AlreadyStored.cpp", "return hole.mark <= oldestActive;", "return hole.mark <= oldestActive || hole.mark > 0;")],
     ["verify_tests"], "AlreadyStoredHolesTest.ARowCommitted"),
    ("watch-hole-kept", "a hole let go once no transaction that may fill it is open: rolled-back IDs are read for ever",
     [("verify/AlreadyStored.cpp", "return hole.mark <= oldestActive;", "return hole.mark == 0 && oldestActive == 0;")],
     ["verify_tests"], "AlreadyStoredHolesTest.AHoleGoes"),
    ("watch-name-compared-by-server", "the stored name compared byte for byte: the server's comparison drops trailing blanks",
     [("verify/AlreadyStored.cpp", "if (!select.isNull(0) && !select.isNull(3) && select.value(1).bytes == name &&",
       "if (!select.isNull(0) && !select.isNull(3) &&")],
     ["verify_tests"], "AlreadyStoredTest.OnlyARow"),
    ("watch-settle-ignored", "the settle time: a file is taken as soon as it is seen",
     [("watch/SettleTracker.cpp", "if (!file.heldBack && now - file.since >= settle_) names.push_back(name);",
       "if (!file.heldBack && now >= file.since) names.push_back(name);"),
      ("watch/SettleTracker.cpp",
       "if (!file.heldBack && (!next || file.since + settle_ < *next)) next = file.since + settle_;",
       "if (!file.heldBack && (!next || file.since < *next)) next = file.since;")],
     WATCH, "WatchArrival.AWriterThatCloses"),
    ("watch-no-second-look", "the stamp looked at again just before a file is taken",
     [("watch/Watcher.cpp", "        if (tracker_.saw(name, fileio::stampOf(path), now)) continue;\n", "")],
     WATCH, "WatchArrival.AWriterThatCloses"),
    ("watch-renamed-in-unseen", "the event of a file renamed into the folder",
     [("watch/FolderEvents.cpp", "IN_CREATE | IN_MOVED_TO |", "IN_CREATE |")],
     WATCH, "WatchArrival.FilesThatNoListing"),
    ("watch-overflow-ignored", "the full look after the kernel's event queue overflowed",
     [("watch/FolderEvents.cpp", "                emit overflowed();\n", "                (void)0;\n")],
     WATCH, "WatchArrival.FilesThatNoListing"),
    ("watch-no-periodic-rescan", "the full look on a timer",
     [("watch/Watcher.cpp", "    rescanTimer_.start();\n", "")],
     WATCH, "WatchArrival.FilesThatNoListing"),
    ("watch-fuse-not-remote", "FUSE among the file systems polled by default",
     [("watch/FileSystemKind.cpp", "    0x65735546,  // FUSE\n", "")],
     WATCH, "WatchService.PollsOrReadsEvents"),
    ("watch-takes-any-name", "the name rule for files that arrive after the start: any name makes a batch",
     [("watch/Watcher.cpp", "    if (!takes(name)) return;\n", "")],
     WATCH, "WatchArrival.NamesItDoesNotTake"),
    ("watch-failed-uncounted", "the failed files of a batch added to the watch's counts",
     [("watch/Watcher.cpp", "    counts_.failed += result.failed;\n", "")],
     WATCH, "WatchFailedTest"),
    ("watch-status-failed-dropped", "the failed count in STATUS",
     [("watch/Watcher.cpp", "std::to_string(counts_.failed)", "std::to_string(0)")],
     WATCH, "WatchFailedTest"),
    ("watch-summary-failed-dropped", "the failed count in the last summary",
     [("cli/WatchBatches.cpp", "<< \", failed \" << failed << \", waiting \"", "<< \", failed \" << 0 << \", waiting \"")],
     WATCH, "WatchFailedTest"),
    ("watch-summary-twice", "one summary per batch",
     [("cli/WatchBatches.cpp", "    report.summary();\n", "    report.summary();\n    report.summary();\n")],
     WATCH, "WatchFailedTest"),
    ("watch-failed-copy-kept", "an identical copy in FAILED counting as the move made",
     [("cli/FailedFiles.cpp", "    if (::lstat(target.c_str(), &info) == 0) return fileio::moveFile(path, target, stamp);",
       "    if (::lstat(target.c_str(), &info) == 0) return {false, \"a file named \" + target + \" is already there\"};")],
     WATCH, "WatchFailedTest"),
    ("watch-failed-unlocked", "the lock on FAILED, and so the removal of its leftovers",
     [("cli/Watch.cpp", "        if (folders.failed) held.push_back(*folders.failed);\n", "")],
     WATCH, "WatchTest.ASecondRunOnTheFoldersIsRefused"),
    # what reaches a record
    ("jpeg-unchecked", "the JPEG framing rule of check, import and the watch: any bytes are stored",
     [("import/FileRefusal.cpp", "    if (rules.wholeJpegsOnly) return jpegProblem(path, entry.size);",
       "    if (rules.wholeJpegsOnly && false) return jpegProblem(path, entry.size);")],
     CLI + WATCH, "OutcomeTableTest.CheckForetells|WatchTest.FailedFilesAreSetAside"),
    ("jpeg-end-unchecked", "the end-of-image marker: a JPEG cut short is taken",
     [("import/JpegCheck.cpp", "        if (static_cast<unsigned char>(chunk[at]) != kEndOfImage) return kNotWhole;\n", ""),
      ("import/JpegCheck.cpp",
       "        return before == kMarker ? std::nullopt : std::optional<std::string>(kNotWhole);",
       "        (void)before;\n        return std::nullopt;")],
     ["import_file_tests"] + CLI, "JpegCheckTest|OutcomeTableTest.CheckForetells"),
    ("jpeg-padding-refused", "the zero padding allowed after the end-of-image marker",
     [("import/JpegCheck.cpp", "[](char byte) { return byte != 0; }", "[](char) { return true; }")],
     ["import_file_tests"] + CLI, "JpegCheckTest|OutcomeTableTest.CheckForetells"),
    ("jpeg-tail-unlisted", "the listed size at the JPEG check: a file still growing fails as not whole",
     [("import/JpegCheck.cpp", "    if (size != listedSize) throw fileio::FileChanged(path);",
       "    (void)listedSize;")],
     ["import_file_tests"] + CLI, "JpegCheckTest|ChangedWhileReadTest.*GrewAfterTheListing"),
    ("window-refuses-any-jpg", "the window's own rules: it refuses what is no whole JPEG and a file of nobody",
     [("runs/RunWindow.h", "    virtual ImportRules importRules() { return {}; }",
       "    virtual ImportRules importRules() { return {.wholeJpegsOnly = true, .patientRequired = true}; }")],
     ["import_tests"], "ImportRunTest"),
    ("patient-not-required", "the refusal of a file whose EGN no patient has",
     [("import/FileRefusal.cpp", "    if (rules.patientRequired && found.patient == 0)",
       "    if (rules.patientRequired && found.patient == 0 && false)")],
     CLI + WATCH, "OutcomeTableTest.CheckForetells|WatchTest.FailedFilesAreSetAside"),
    ("allow-no-patient-ignored", "import --allow-no-patient: a file of nobody still fails",
     [("cli/Import.cpp", '        if (parser.isSet("allow-no-patient"))', "        if (false)")],
     CLI, "OutcomeTableTest.AFileOfNobody|CliImportTest.GivesTheWindowsRows"),
    ("long-name-stored-cut", "the refusal of a name longer than ORIGINAL_FILENAME: it is stored cut",
     [("import/NameLength.cpp", "    if (name.size() <= dataset::kOriginalFilenameSize) return std::nullopt;",
       "    if (true) return std::nullopt;")],
     ["import_tests"] + CLI, "ImportRunTest|OutcomeTableTest.CheckForetells"),
    ("stored-names-trimmed", "stored names as their rows hold them: trailing blanks are dropped",
     [("verify/StoredAttachments.cpp", "    return Row{select.value(1).bytes, select.value(2).integer(),",
       "    return Row{select.value(1).bytes.substr(0, select.value(1).bytes.find_last_not_of(' ') + 1),\n"
       "               select.value(2).integer(),")],
     ["verify_tests"], "VerifyFolderTest.TellsEachEntry"),
    ("stored-names-uncut", "a long name looked up as earlier versions stored it, cut at 100 bytes",
     [("verify/StoredAttachments.cpp", "    return dataset::cutText(bareName, dataset::kOriginalFilenameSize);",
       "    return bareName;")],
     ["verify_tests"] + CLI, "VerifyFolderTest.TellsEachEntry|CliImportTest.SkipExistingFindsTheRows"),
    ("refusal-not-the-files", "a refusal as the file's own failure: the watch keeps trying it",
     [("import/EntryFailure.cpp", "        return {refused.what(), FailureKind::File};",
       "        return {refused.what(), FailureKind::Database};")],
     ["import_file_tests"] + WATCH, "EntryFailureTest|WatchTest.FailedFilesAreSetAside"),
    ("read-failure-the-files", "a file that cannot be read as the folder's failure, not the file's own",
     [("import/EntryFailure.cpp", "        return {error.what(), FailureKind::Folder};",
       "        return {error.what(), FailureKind::File};")],
     ["import_file_tests"], "EntryFailureTest"),
    ("watch-sets-aside-any-failure", "the failure's kind in the watch: a database's refusal sends a file to FAILED",
     [("cli/WatchBatches.cpp", "return entry.failure == runs::FailureKind::File; }",
       "return entry.failure.has_value(); }")],
     WATCH, "WatchFaultTest.AFileTheDatabaseRefuses"),
    # one wait per row
    ("take-ignores-change", "the walk's length in the taking update: a row changed since the walk is taken",
     [("dataset/ExtractWalk.cpp", '"where ID = ? and octet_length(ATTACHMENT) = ?\\n"',
       '"where ID = ? and cast(? as integer) is not null\\n"')],
     ["dataset_tests"], "ExtractWalkTest.TakesNothingOfARowChanged"),
    ("walk-placeholder-unseen", "the walk's word that a row is \"A\": a placeholder is written out as a scan",
     [("extract/WalkRow.cpp", "    return *onlyByte_ == 'A';\n", "    return false;\n")],
     CLI, "ExtractedEarlierTest.APlaceholderIsNeverWrittenOut"),
    ("taken-not-given-back", "the content given back to a row whose file could not take its name",
     [("extract/WalkRow.cpp", "    if (taken_) walk_.giveBack(*taken_);\n", "")],
     CLI, "ExtractVerifyTest.ARowWhoseFileCannotBeWritten"),
    ("name-refusal-stops", "one row is one row: a name the folder refuses stops the command line's run",
     [("extract/ExtractRun.cpp", '        end = {runs::Outcome::Fail, failure.what() + std::string(": ") + failure.cause()};\n',
       "        throw;\n")],
     CLI, "ExtractVerifyTest.ARowWhoseFileCannotBeWritten"),
    ("large-placeholder-unset", "the placeholder of a scan too large to travel inline, once its file stands",
     [("extract/WalkRow.cpp", "    if (!taken_) walk_.setPlaceholder();\n", "")],
     CLI, "ExtractVerifyTest.WritesScansOnEitherSide"),
    ("take-pieces-cut", "every piece of a scan that comes with its placeholder in pieces",
     [("dataset/ExtractWalk.cpp", "column < take.columnCount(); ++column)", "column < 2; ++column)")],
     ["dataset_tests"] + CLI, "ExtractWalkTest.TellsEachRow|ExtractVerifyTest.WritesScansOnEitherSide"),
    ("take-pieces-shifted", "where each piece of a scan taken in pieces begins",
     [("dataset/TakenContent.cpp", "std::to_string(at * piece + 1)", "std::to_string(at * piece + 2)")],
     ["dataset_tests"] + CLI, "ExtractWalkTest.TellsEachRow|ExtractVerifyTest.WritesScansOnEitherSide"),
    ("claim-no-row-taken", "a claim that finds no row told from one that does: a row extracted elsewhere is read",
     [("db/Statement.cpp", "status[1] == isc_stream_eof) return false;", "status[1] == isc_stream_eof) return true;")],
     ["dataset_tests"] + RELIABILITY,
     "ExtractWalkTest.ClaimsALongerScan|AttachmentDataSetTest.AClaimOfARowDeletedElsewhere|ConcurrentWriterTest.AnExtractionNeverWrites"),
    ("count-open-unchecked", "the data set's checks of the table before the command line's own walk",
     [("dataset/AttachmentDataSet.cpp", "            bindFields();\n        }\n", "            if (rows) bindFields();\n        }\n")],
     CLI, "ExtractVerifyTest.ATableOfAnotherShape"),
    # Firebird 4
    ("extract-trusts-cursor", "the claim of a row before its file is written: no lock, the cursor's row kept",
     [("dataset/AttachmentStatements.h", "where ID = :ID with lock", "where ID = :ID"),
      ("dataset/AttachmentDataSet.cpp", "    claim->copyResult(*current_);\n", "")],
     ["dataset_tests"] + RELIABILITY,
     "AttachmentDataSetTest.AClaimedRowIsTheTablesOwn|ConcurrentWriterTest.AnExtractionNeverWrites"),
    # the door and the one request together
    ("block-patient-not-required", "the one-request import's refusal of a file whose EGN no patient has",
     [("import/ImportLookups.cpp", "set.postLookedUp(serverLookups(patientRequired),",
       "set.postLookedUp(serverLookups(patientRequired && false),")],
     CLI + WATCH, "OutcomeTableTest|WatchTest.FailedFilesAreSetAside"),
    ("egn-too-long-database", "an EGN longer than PACIENT.EGN refused as the file's own: the watch takes it for the database's failure",
     [("import/ImportLookups.cpp",
       "        if (refused.mentions(isc_string_truncation)) throw FileRefused(egnTooLongReason(pieces));\n",
       "        (void)pieces;\n")],
     CLI + WATCH, "OutcomeTableTest|WatchTest.FailedFilesAreSetAside"),
    ("failed-reason-name-kept-whole", "the reason file's name shortened when NAME.reason is too long for the folder",
     [("cli/FailedFiles.cpp", "    if (name.size() + kSuffix.size() <= nameMax) return", "    if (nameMax > 0) return")],
     WATCH, "WatchTest.FailedFilesAreSetAside"),
    ("large-claim-ignores-change", "the walk's length in the claim of a longer scan: one changed since is read",
     [("dataset/ExtractWalk.cpp", "where ID = ? and octet_length(ATTACHMENT) = ? with lock",
       "where ID = ? and cast(? as bigint) is not null with lock")],
     ["dataset_tests"], "ExtractWalkTest.ClaimsALongerScan"),
    ("window-row-unclaimed", "the claim of the window's row before its file is written",
     [("extract/DataSetRow.cpp", "    const bool claimed = set_.claimCurrentRow(seen);",
       "    const bool claimed = (static_cast<void>(seen), true);")],
     ["extract_tests"] + RELIABILITY, "ConcurrentWriterTest.AnExtractionNeverWrites|ExtractionStopTest.*ARowLocked"),
    ("claim-bytes-unguarded", "the bytes of a claimed BLOB asked only while it fits the claim's columns",
     [("dataset/AttachmentDataSet.cpp", 'contentColumnsWhileTheyHold("ATTACHMENT", pieces, piece)',
       'contentColumns("ATTACHMENT", pieces, piece)')],
     ["dataset_tests"], "AttachmentDataSetTest.AClaimBringsTheBytes"),
    ("claim-bytes-first-piece", "every piece of the bytes that come with a claim",
     [("dataset/AttachmentDataSet.cpp", "column < statement.columnCount(); ++column)\n            content +=",
       "column < kClaimLength + 2; ++column)\n            content +=")],
     ["dataset_tests"], "AttachmentDataSetTest.AClaimBringsTheBytes"),
    ("claim-pieces-unsized", "the claim's columns sized by the length its caller read",
     [("dataset/AttachmentDataSet.cpp", "pieceCount(lengthSeen, piece)", "pieceCount(lengthSeen * 0, piece)")],
     ["dataset_tests"], "AttachmentDataSetTest.AClaimBringsTheBytes"),
    ("posted-text-unbounded", "the BLOB written by the program for held bytes too long for a text parameter",
     [("dataset/AttachmentDataSet.cpp", "bytes->size() <= kSentAsText", "bytes->size() <= 65535")],
     ["dataset_tests"], "AttachmentDataSetTest.PostedBytesAreStoredAsGiven"),
    # the service
    ("watch-restarts-for-mistakes", "the exit codes of lasting mistakes, which the unit does not restart after",
     [("cli/main.cpp", "            return mistake.code;\n", "            return cli::kRunFailed;\n")],
     WATCH, "WatchStart.RefusesWhatCannotWork"),
    ("watch-start-gives-up", "the wait at start for a server that cannot be reached yet",
     [("cli/WatchStart.cpp", "    if (serverAway(error)) throw ServerAway(failure.what());\n",
       "    if (serverAway(error)) throw RunStopped(failure.what());\n")],
     ["reliability_tests", "quorvane-cli"], "WatchServerOutage.TheStartWaitsForTheServer"),
    ("watch-empty-password", "the refusal of an empty password credential for a server",
     [("cli/Watch.cpp", "if (credential.found && credential.problem.empty() && credential.value.empty())",
       "if (credential.found && credential.problem.empty() && credential.value.empty() && false)")],
     WATCH, "WatchStart.RefusesWhatCannotWork"),
    ("watch-idle-transaction", "the commit that ends a kept attachment's transaction after a batch",
     [("import/ImportRun.cpp", "    c.traMain.commit();\n    if (!window.keepsAttachment())",
       "    if (window.keepsAttachment()) c.traMain.commitRetaining(); else c.traMain.commit();\n"
       "    if (!window.keepsAttachment())")],
     WATCH, "WatchService.KeepsItsAttachmentToAServer"),
    ("dataset-prepares-each-opening", "the statements kept for the next opening while the attachment lasts",
     [("dataset/AttachmentDataSet.cpp", "        if (!select_ || !select_->prepared()) {\n",
       "        if (true) {\n")],
     ["dataset_tests"], "AttachmentDataSetTest.StatementsOutliveTheTransactionButNotTheAttachment"),
    ("read-ahead-trusts-a-miss", "the row read again when its bytes were not among those read ahead",
     [("verify/StoredAttachments.cpp",
       "        if (const auto read = readBytes_.find(row.id); read != readBytes_.end()) {\n",
       "        if (const auto read = readBytes_.try_emplace(row.id).first; true) {\n")],
     ["verify_tests"], "VerifyFolderTest.FindGivesOnlyARowWithTheFilesBytes|VerifyFolderTest.ARowChanged"),
    ("watch-attaches-each-batch", "the attachment to a server kept between batches",
     [("cli/WatchBatches.cpp", "        if (keepsAttachment()) window.keepAttachment();\n", "")],
     WATCH, "WatchService.KeepsItsAttachmentToAServer"),
    ("watch-looks-while-waiting", "no look at the folder before the start has read the table",
     [("cli/Watch.cpp",
       "            QObject::connect(&stopSignals, &watch::StopSignals::rescan, &watcher, &watch::Watcher::rescan);\n"
       "            watcher.start();\n", "            watcher.start();\n"),
      ("cli/Watch.cpp", "        watch::Watcher watcher(options, batches, notifier);\n",
       "        watch::Watcher watcher(options, batches, notifier);\n"
       "        QObject::connect(&stopSignals, &watch::StopSignals::rescan, &watcher, &watch::Watcher::rescan);\n")],
     ["reliability_tests", "quorvane-cli"], "WatchServerOutage.TheStartWaitsForTheServer"),
    ("watch-waits-for-no-engine", "the mistake of a local file without the embedded engine, which no wait mends",
     [("cli/WatchStart.cpp", "    if (namesLocalFile(database) && error.mentions(isc_unavailable))\n",
       "    if (false)\n")],
     WATCH, "WatchStart.RefusesWhatCannotWork"),
    ("watch-holds-local-file", "the local database file let go between batches, which the embedded engine locks",
     [("cli/WatchBatches.cpp", "    return !namesLocalFile(folders_.database);\n", "    return true;\n")],
     WATCH, "WatchService.PollsOrReadsEvents"),
    # one wait per scan
    ("inline-pieces-swapped", "the order of a scan's two pieces when they are joined into its BLOB on the server",
     [("dataset/InsertBlock.cpp", "select 1, :CONTENT_1 from rdb$database union all ", "select 3, :CONTENT_1 from rdb$database union all ")],
     ["import_request_tests"], "OneRequestImportTest.StoresWhatTheLookUps"),
    ("inline-refusal-ignored", "a null look-up result refuses the row sent in one request",
     [("import/ImportLookups.cpp", "    if (sent.refused != 0) lookUpRefusal(sent.refused);\n", "")],
     ["import_request_tests"], "OneRequestImportTest.NullResults"),
    ("inline-null-lookup-taken", "the check of a look-up's null result inside the request",
     [("import/ImportLookups.cpp", "  else if (PACIENT_ID is null) then begin REFUSED = 1; suspend; exit; end\n", "")],
     ["import_request_tests"], "OneRequestImportTest.NullResults"),
    ("inline-time-fraction-kept", "CREATION_TIME in whole seconds when it is looked up in the request",
     [("import/ImportLookups.cpp",
       "  CREATION_TIME = cast(substring(cast(CREATION_TIME as varchar(13)) from 1 for 8) as time);", "")],
     ["import_request_tests"], "OneRequestImportTest.StoresWhatTheLookUps"),
    ("inline-changed-file-sent", "a scan that cannot be read whole before the request goes the usual way",
     [("dataset/AttachmentDataSet.cpp", "    } catch (...) {\n        return {};\n    }\n",
       "    } catch (...) {\n    }\n")],
     ["import_request_tests"], "OneRequestImportTest.AFileThatGrew"),
    ("block-place-kept", "a refused row's reason without the place in the request that the server adds",
     [("db/Statement.cpp", "    if (failed(status) && isBlock(sql_)) dropBlockPlace(status, places);\n",
       "    (void)&dropBlockPlace;\n    (void)&isBlock;\n")],
     ["import_request_tests"], "OneRequestImportTest.ARowTheDatabaseRefuses"),
    ("check-stored-unchecked", "the bytes of the stored row that comes with check's look-ups, told against the file",
     [("cli/Check.cpp", "        return comparison.result == verify::BlobFileComparison::Result::Equal;\n",
       "        return comparison.result != verify::BlobFileComparison::Result::Unreadable;\n")],
     CLI, "CheckStoredTest"),
    ("stored-second-piece-ignored", "the second piece of a stored BLOB that comes with its row in the comparison",
     [("verify/StoredAttachments.cpp", "compareBytesWithFile(select.value(1).bytes + select.value(2).bytes, filePath)",
       "compareBytesWithFile(select.value(1).bytes, filePath)")],
     ["verify_tests"], "VerifyFolderTest.FindGivesOnlyARow"),
    ("read-ahead-second-piece-ignored", "the second piece of a stored BLOB read ahead with the rows of the next files",
     [("verify/StoredAttachments.cpp", "select.value(1).bytes + (select.isNull(2) ? std::string() : select.value(2).bytes);",
       "select.value(1).bytes;")],
     ["verify_tests"], "VerifyFolderTest.TellsEachEntry"),
]


def run(command, **options):
    return subprocess.run(command, cwd=build, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, **options)


def all_targets():
    targets = []
    for mutation in MUTATIONS:
        targets += [t for t in mutation[3] if t not in targets]
    return targets


chosen = [m for m in MUTATIONS if not only or m[0] in only]
unknown = only - {m[0] for m in MUTATIONS}
if unknown:
    sys.exit("unknown mutations: " + ", ".join(sorted(unknown)))

print("building the unchanged tree ...", flush=True)
built = run(["ninja", "-j", jobs] + all_targets())
if built.returncode != 0:
    print(built.stdout[-4000:])
    sys.exit("the unchanged tree does not build")

# Every test the mutations rely on must pass on the tree as it is: a test that
# fails for another reason (no server, say) would count a mutation as killed.
print("running the tests on the unchanged tree ...", flush=True)
baseline = run(["ctest", "-R", "|".join(sorted({m[4] for m in chosen})), "--timeout", "1800"])
if baseline.returncode != 0:
    print(baseline.stdout[-4000:])
    sys.exit("the tests fail on the unchanged tree")

rows = []
for name, what, edits, targets, tests in chosen:
    originals = {}
    verdict = None
    try:
        for path, text, replacement in edits:
            file = src / path
            originals.setdefault(file, file.read_text())
            content = file.read_text()
            if content.count(text) != 1:
                verdict = "did not apply"
                break
            file.write_text(content.replace(text, replacement))
        if verdict is None:
            print(f"{name}: building ...", flush=True)
            built = run(["ninja", "-j", jobs] + targets)
            if built.returncode != 0:
                print(built.stdout[-3000:])
                verdict = "did not build"
        if verdict is None:
            print(f"{name}: running {tests} ...", flush=True)
            tested = run(["ctest", "-R", tests, "--timeout", "1800"])
            if "No tests were found" in tested.stdout:
                verdict = "no test ran"
            else:
                verdict = "killed" if tested.returncode != 0 else "survived"
    finally:
        for file, content in originals.items():
            file.write_text(content)
    rows.append((name, what, tests, verdict))
    print(f"{name}: {verdict}", flush=True)

# The tree as it was, for the next run of the script.
run(["ninja", "-j", jobs] + all_targets())

print()
print("| mutation | takes out | test that kills it | result |")
print("|---|---|---|---|")
for name, what, tests, verdict in rows:
    shown = tests.replace("|", "` or `")
    print(f"| {name} | {what} | `{shown}` | {verdict} |")
sys.exit(0 if all(row[3] == "killed" for row in rows) else 1)
PYTHON
