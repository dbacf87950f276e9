/* Preloaded into a program under test (never part of the program): records the
   file system calls it makes on paths under one folder, and the commits it asks
   of the client library, one line each to a log, and the statements it
   prepares to a second log; and, when told, makes one
   kind of those calls fail as a real file system can.

   QUORVANE_FSREC_UNDER  the folder (canonical path) whose entries are watched
   QUORVANE_FSREC_LOG    the log, appended to: "create <path>", "write <path>"
                         (once per run of writes to one descriptor), "fsync <path>",
                         "close <path>", "rename <from> <to> noreplace|replace",
                         "link <from> <to>", "unlink <path>", "commit"
   QUORVANE_FSREC_SQL    a second log, appended to: the text of every statement
                         prepared through the client library, one a line (its
                         line breaks made blanks)
   QUORVANE_FSREC_FAULT  one of
     rename-einval   renameat2 fails with EINVAL, as on a file system without it
     fsync-eio       fsync of a file (not a folder) fails with EIO
     close-eio       close of a file closes it, then fails with EIO
     create-eexist:N the first N exclusive creations fail with EEXIST
     lose-byte       the first write to each file writes one byte less than it says
     grow-at-open:NAME   the first opening of NAME for reading appends to it first
     grow-at-read:NAME   the first read of NAME appends to it right after
     stop-after-bytes:N  once one file has taken N bytes, the process logs
                         "stopped" and stops itself (SIGSTOP), to be killed there
     stop-at-open:NAME   the first opening of NAME for reading logs "stopped"
                         and stops the process (SIGSTOP) before it opens it
     stop-after-commit:N right after its Nth commit has returned, the process
                         logs "stopped" and stops itself (SIGSTOP), to be
                         changed under, signalled or killed there
     lose-commit:N       the same, and once continued the commit, made all the
                         same, fails as a lost connection: its answer never came */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#define REAL(name) real_##name
#define RESOLVE(name)                                                                  \
    do {                                                                               \
        if (REAL(name) == NULL) *(void**)(&REAL(name)) = real_dlsym(RTLD_NEXT, #name); \
    } while (0)

static void* (*real_dlsym_fn)(void*, const char*);
__attribute__((constructor)) static void findRealDlsym(void) {
    *(void**)(&real_dlsym_fn) = dlvsym(RTLD_NEXT, "dlsym", "GLIBC_2.34");
    if (real_dlsym_fn == NULL) *(void**)(&real_dlsym_fn) = dlvsym(RTLD_NEXT, "dlsym", "GLIBC_2.2.5");
}
static void* real_dlsym(void* handle, const char* name) {
    if (real_dlsym_fn == NULL) findRealDlsym();
    return real_dlsym_fn(handle, name);
}

static int (*REAL(open))(const char*, int, ...);
static int (*REAL(openat))(int, const char*, int, ...);
static ssize_t (*REAL(write))(int, const void*, size_t);
static ssize_t (*REAL(pread))(int, void*, size_t, off_t);
static int (*REAL(fsync))(int);
static int (*REAL(close))(int);
static int (*REAL(renameat2))(int, const char*, int, const char*, unsigned);
static int (*REAL(rename))(const char*, const char*);
static int (*REAL(link))(const char*, const char*);
static int (*REAL(unlink))(const char*);

/* What was last logged for a descriptor: writes in a row are one line. */
enum { kMaxFd = 4096 };
static char lastWasWrite[kMaxFd];
static char wroteBefore[kMaxFd];
static unsigned long long bytesTaken[kMaxFd];
static int stopped;
static int createFaultsUsed;
static int grownAtOpen, grownAtRead, stoppedAtOpen;

static const char* setting(const char* name) {
    const char* value = getenv(name);
    return value != NULL && *value != '\0' ? value : NULL;
}

static int fault(const char* name) {
    const char* value = setting("QUORVANE_FSREC_FAULT");
    return value != NULL && strncmp(value, name, strlen(name)) == 0;
}

static int under(const char* path) {
    const char* folder = setting("QUORVANE_FSREC_UNDER");
    if (folder == NULL || path == NULL) return 0;
    const size_t length = strlen(folder);
    return strncmp(path, folder, length) == 0 && (path[length] == '/' || path[length] == '\0');
}

static int pathOf(int fd, char* path, size_t size) {
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t got = readlink(link, path, size - 1);
    if (got < 0) return 0;
    path[got] = '\0';
    return 1;
}

static void appendTo(const char* log, const char* text, size_t size) {
    RESOLVE(open);
    RESOLVE(write);
    RESOLVE(close);
    const int saved = errno;
    const int fd = REAL(open)(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) {
        if (REAL(write)(fd, text, size) < 0) { /* the test sees the line missing */
        }
        REAL(close)(fd);
    }
    errno = saved;
}

static void record(const char* text) {
    const char* log = setting("QUORVANE_FSREC_LOG");
    if (log != NULL) appendTo(log, text, strlen(text));
}

static void recordStatement(const char* sql, unsigned short length) {
    const char* log = setting("QUORVANE_FSREC_SQL");
    if (log == NULL || sql == NULL) return;
    const size_t size = length != 0 ? length : strlen(sql);
    char* line = malloc(size + 2);
    if (line == NULL) return;
    for (size_t i = 0; i < size; ++i) line[i] = sql[i] == '\n' || sql[i] == '\r' ? ' ' : sql[i];
    line[size] = '\n';
    line[size + 1] = '\0';
    appendTo(log, line, size + 1);
    free(line);
}

static void recordPaths(const char* what, const char* first, const char* second, const char* tail) {
    char line[3 * PATH_MAX + 64];
    snprintf(line, sizeof line, "%s %s%s%s%s%s\n", what, first, second ? " " : "", second ? second : "",
             tail ? " " : "", tail ? tail : "");
    record(line);
}

/* The watched file behind a descriptor, into path; 0 when it is not watched. */
static int watchedFd(int fd, char* path, size_t size) {
    return fd >= 0 && pathOf(fd, path, size) && under(path);
}

static int isFolder(int fd) {
    struct stat info;
    return fstat(fd, &info) == 0 && S_ISDIR(info.st_mode);
}

static const char* baseName(const char* path) {
    const char* slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

/* Appends to the file named as a scanner still writing it would. */
static void grow(const char* path) {
    RESOLVE(open);
    RESOLVE(write);
    RESOLVE(close);
    const int fd = REAL(open)(path, O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) return;
    if (REAL(write)(fd, "MORE", 4) < 0) { /* the test sees the file unchanged */
    }
    REAL(close)(fd);
}

static int grows(const char* mode, const char* path, int* done) {
    const char* value = setting("QUORVANE_FSREC_FAULT");
    if (*done || value == NULL || strncmp(value, mode, strlen(mode)) != 0) return 0;
    if (strcmp(value + strlen(mode), baseName(path)) != 0) return 0;
    *done = 1;
    return 1;
}

static int opened(int fd, const char* given, int flags) {
    char path[PATH_MAX];
    if (fd < 0 || !watchedFd(fd, path, sizeof path)) return fd;
    if (fd < kMaxFd) {
        lastWasWrite[fd] = 0;
        wroteBefore[fd] = 0;
        bytesTaken[fd] = 0;
    }
    if (flags & O_CREAT) recordPaths("create", path, NULL, NULL);
    (void)given;
    return fd;
}

static int refusedCreation(const char* path, int flags) {
    if (!(flags & O_CREAT) || !(flags & O_EXCL) || !fault("create-eexist:")) return 0;
    char resolved[PATH_MAX];
    /* The folder exists: the new name does not, so resolve the folder part. */
    char folder[PATH_MAX];
    snprintf(folder, sizeof folder, "%s", path);
    char* slash = strrchr(folder, '/');
    if (slash == NULL) return 0;
    *slash = '\0';
    if (realpath(folder, resolved) == NULL || !under(resolved)) return 0;
    if (createFaultsUsed >= atoi(setting("QUORVANE_FSREC_FAULT") + strlen("create-eexist:"))) return 0;
    ++createFaultsUsed;
    return 1;
}

static void beforeReadOpen(const char* path, int flags) {
    if ((flags & O_ACCMODE) != O_RDONLY || (flags & O_DIRECTORY)) return;
    char resolved[PATH_MAX];
    if (realpath(path, resolved) == NULL || !under(resolved)) return;
    if (grows("grow-at-open:", resolved, &grownAtOpen)) grow(resolved);
    if (grows("stop-at-open:", resolved, &stoppedAtOpen)) {
        record("stopped\n");
        raise(SIGSTOP);
    }
}

int open(const char* path, int flags, ...) {
    RESOLVE(open);
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list args;
        va_start(args, flags);
        mode = va_arg(args, mode_t);
        va_end(args);
    }
    if (refusedCreation(path, flags)) {
        errno = EEXIST;
        return -1;
    }
    beforeReadOpen(path, flags);
    return opened(REAL(open)(path, flags, mode), path, flags);
}
int open64(const char* path, int flags, ...) __attribute__((alias("open")));

int openat(int dirfd, const char* path, int flags, ...) {
    RESOLVE(openat);
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list args;
        va_start(args, flags);
        mode = va_arg(args, mode_t);
        va_end(args);
    }
    if (dirfd == AT_FDCWD || path[0] == '/') {
        if (refusedCreation(path, flags)) {
            errno = EEXIST;
            return -1;
        }
        beforeReadOpen(path, flags);
    }
    return opened(REAL(openat)(dirfd, path, flags, mode), path, flags);
}
int openat64(int dirfd, const char* path, int flags, ...) __attribute__((alias("openat")));

ssize_t write(int fd, const void* data, size_t size) {
    RESOLVE(write);
    char path[PATH_MAX];
    if (fd >= kMaxFd || !watchedFd(fd, path, sizeof path)) return REAL(write)(fd, data, size);
    if (!lastWasWrite[fd]) recordPaths("write", path, NULL, NULL);
    lastWasWrite[fd] = 1;
    if (fault("lose-byte") && !wroteBefore[fd] && size > 0) {
        wroteBefore[fd] = 1;
        const ssize_t written = REAL(write)(fd, data, size - 1);
        return written < 0 ? written : (ssize_t)size;
    }
    wroteBefore[fd] = 1;
    const ssize_t written = REAL(write)(fd, data, size);
    if (written > 0) bytesTaken[fd] += (unsigned long long)written;
    const char* stopAt =
        fault("stop-after-bytes:") ? setting("QUORVANE_FSREC_FAULT") + strlen("stop-after-bytes:") : NULL;
    if (stopAt != NULL && !stopped && bytesTaken[fd] >= strtoull(stopAt, NULL, 10)) {
        stopped = 1;
        record("stopped\n");
        raise(SIGSTOP);
    }
    return written;
}

ssize_t pread(int fd, void* data, size_t size, off_t offset) {
    RESOLVE(pread);
    const ssize_t got = REAL(pread)(fd, data, size, offset);
    char path[PATH_MAX];
    if (got > 0 && watchedFd(fd, path, sizeof path) && grows("grow-at-read:", path, &grownAtRead)) grow(path);
    return got;
}
ssize_t pread64(int fd, void* data, size_t size, off_t offset) __attribute__((alias("pread")));

int fsync(int fd) {
    RESOLVE(fsync);
    char path[PATH_MAX];
    if (!watchedFd(fd, path, sizeof path)) return REAL(fsync)(fd);
    if (fd < kMaxFd) lastWasWrite[fd] = 0;
    recordPaths("fsync", path, NULL, NULL);
    if (fault("fsync-eio") && !isFolder(fd)) {
        errno = EIO;
        return -1;
    }
    return REAL(fsync)(fd);
}

int close(int fd) {
    RESOLVE(close);
    char path[PATH_MAX];
    if (!watchedFd(fd, path, sizeof path)) return REAL(close)(fd);
    recordPaths("close", path, NULL, NULL);
    const int folder = isFolder(fd);
    const int result = REAL(close)(fd);
    if (result == 0 && fault("close-eio") && !folder) {
        errno = EIO;
        return -1;
    }
    return result;
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
    RESOLVE(renameat2);
    if (under(from) || under(to))
        recordPaths("rename", from, to, (flags & RENAME_NOREPLACE) ? "noreplace" : "replace");
    if (fault("rename-einval") && under(to)) {
        errno = EINVAL;
        return -1;
    }
    return REAL(renameat2)(fromDir, from, toDir, to, flags);
}

int rename(const char* from, const char* to) {
    RESOLVE(rename);
    if (under(from) || under(to)) recordPaths("rename", from, to, "replace");
    return REAL(rename)(from, to);
}

int link(const char* from, const char* to) {
    RESOLVE(link);
    if (under(from) || under(to)) recordPaths("link", from, to, NULL);
    return REAL(link)(from, to);
}

int unlink(const char* path) {
    RESOLVE(unlink);
    if (under(path)) recordPaths("unlink", path, NULL, NULL);
    return REAL(unlink)(path);
}

/* The client library is loaded at run time and its functions looked up by
   name: the commits and the prepared statements are recorded by handing out a
   wrapper for them. */
typedef intptr_t (*CommitFn)(intptr_t*, void*);
static CommitFn realCommit, realCommitRetaining;

static int commitsMade;

static intptr_t stopAfterCommit(intptr_t* status, intptr_t result) {
    ++commitsMade;
    const int stop = fault("stop-after-commit:") &&
                     commitsMade == atoi(setting("QUORVANE_FSREC_FAULT") + strlen("stop-after-commit:"));
    const int lose = fault("lose-commit:") &&
                     commitsMade == atoi(setting("QUORVANE_FSREC_FAULT") + strlen("lose-commit:"));
    if (stop || lose) {
        record("stopped\n");
        raise(SIGSTOP);
    }
    if (lose && result == 0) {
        /* isc_arg_gds, isc_network_error, isc_arg_end */
        status[0] = 1;
        status[1] = 335544721;
        status[2] = 0;
        return status[1];
    }
    return result;
}

static intptr_t commit(intptr_t* status, void* transaction) {
    record("commit\n");
    return stopAfterCommit(status, realCommit(status, transaction));
}

static intptr_t commitRetaining(intptr_t* status, void* transaction) {
    record("commit\n");
    return stopAfterCommit(status, realCommitRetaining(status, transaction));
}

static CommitFn commitFn = commit, commitRetainingFn = commitRetaining;

typedef intptr_t (*PrepareFn)(intptr_t*, void*, void*, unsigned short, const char*, unsigned short, void*);
static PrepareFn realPrepare;

static intptr_t prepare(intptr_t* status, void* transaction, void* statement, unsigned short length,
                        const char* sql, unsigned short dialect, void* description) {
    recordStatement(sql, length);
    return realPrepare(status, transaction, statement, length, sql, dialect, description);
}

static PrepareFn prepareFn = prepare;

void* dlsym(void* handle, const char* name) {
    /* A look-up relative to the caller (RTLD_NEXT, as AddressSanitizer makes
       them) must reach the real one as a tail call, so that it sees the caller's
       return address rather than this library's. */
    if (handle == RTLD_NEXT || real_dlsym_fn == NULL) return real_dlsym(handle, name);
    void* found = real_dlsym_fn(handle, name);
    if (found == NULL) return found;
    if (strcmp(name, "isc_commit_transaction") == 0) {
        *(void**)(&realCommit) = found;
        return *(void**)(&commitFn);
    }
    if (strcmp(name, "isc_commit_retaining") == 0) {
        *(void**)(&realCommitRetaining) = found;
        return *(void**)(&commitRetainingFn);
    }
    if (strcmp(name, "isc_dsql_prepare") == 0) {
        *(void**)(&realPrepare) = found;
        return *(void**)(&prepareFn);
    }
    return found;
}
