/* Preloaded into one kind of benchmark run to show what flushing folders
   costs the extraction: fsync of a directory returns at once, every other
   fsync goes through. Never part of the program. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

int fsync(int fd) {
    static int (*real)(int);
    struct stat info;
    if (real == NULL) *(void**)(&real) = dlsym(RTLD_NEXT, "fsync");
    if (fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) return 0;
    return real(fd);
}
