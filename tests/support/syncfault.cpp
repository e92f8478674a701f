// Preloaded into the launcher by the tests (LD_PRELOAD, see syncFaultEnvironment):
// once a rename or a link has given a file the name that CORVANE_SYNC_FAULT_NAME
// holds, the next fsync fails with EIO, as a disk answers that lost the
// folder's new entry. Every call goes on to the C library as it was.

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

namespace {

std::atomic<bool> s_nameGiven{false};

// Whether the last part of the path is the name whose folder sync is to fail.
bool isFaultName(const char *path)
{
    const char *name = std::getenv("CORVANE_SYNC_FAULT_NAME");
    if (!name || !path)
        return false;
    const char *slash = std::strrchr(path, '/');
    return std::strcmp(slash ? slash + 1 : path, name) == 0;
}

template<typename Function>
Function next(const char *symbol)
{
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, symbol));
}

int named(int result, const char *path)
{
    if (result == 0 && isFaultName(path))
        s_nameGiven = true;
    return result;
}

} // namespace

extern "C" {

int renameat(int oldFolder, const char *oldPath, int newFolder, const char *newPath)
{
    static const auto call = next<int (*)(int, const char *, int, const char *)>("renameat");
    return named(call(oldFolder, oldPath, newFolder, newPath), newPath);
}

int renameat2(int oldFolder, const char *oldPath, int newFolder, const char *newPath, unsigned int flags)
{
    static const auto call = next<int (*)(int, const char *, int, const char *, unsigned int)>("renameat2");
    return named(call(oldFolder, oldPath, newFolder, newPath, flags), newPath);
}

int linkat(int oldFolder, const char *oldPath, int newFolder, const char *newPath, int flags)
{
    static const auto call = next<int (*)(int, const char *, int, const char *, int)>("linkat");
    return named(call(oldFolder, oldPath, newFolder, newPath, flags), newPath);
}

int fsync(int fd)
{
    static const auto call = next<int (*)(int)>("fsync");
    if (s_nameGiven.exchange(false)) {
        errno = EIO;
        return -1;
    }
    return call(fd);
}

} // extern "C"
