/* Preloaded into the peer ticker: its password entry names a home folder given by the benchmark
   (PEER_HOME), so that it reads and writes its settings there and never in this machine's homes. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/types.h>
#include <errno.h>

static const char *PeerHome(void)
{
    const char *home = getenv("PEER_HOME");
    return home != NULL && home[0] == '/' ? home : "/nonexistent";
}

struct passwd *getpwuid(uid_t uid)
{
    struct passwd *(*real)(uid_t) = (struct passwd *(*)(uid_t))dlsym(RTLD_NEXT, "getpwuid");
    struct passwd *entry = real != NULL ? real(uid) : NULL;
    if (entry != NULL)
        entry->pw_dir = (char *)PeerHome();
    return entry;
}

int getpwuid_r(uid_t uid, struct passwd *pwd, char *buf, size_t buflen, struct passwd **result)
{
    int (*real)(uid_t, struct passwd *, char *, size_t, struct passwd **) =
        (int (*)(uid_t, struct passwd *, char *, size_t, struct passwd **))dlsym(RTLD_NEXT, "getpwuid_r");
    if (real == NULL) {
        *result = NULL;
        return ENOENT;
    }
    const int code = real(uid, pwd, buf, buflen, result);
    if (code == 0 && *result != NULL)
        (*result)->pw_dir = (char *)PeerHome();
    return code;
}
