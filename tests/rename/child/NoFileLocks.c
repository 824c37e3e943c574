/* Loaded before the C library (LD_PRELOAD) into a process of the tree lock
 * tests: a file system that keeps no locks, as NFS without its lock manager,
 * where every flock fails with ENOLCK. */

#include <errno.h>
#include <sys/file.h>

int flock(int fd, int operation)
{
    (void)fd;
    (void)operation;
    errno = ENOLCK;
    return -1;
}
