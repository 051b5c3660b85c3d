/*
 * Sets close-on-exec on the descriptor and keeps its other flags.
 */
#include "headless/platform/sockets.h"

#include <fcntl.h>

void KeepSocketFromChildren(std::intptr_t nativeHandle)
{
    const int fd = int(nativeHandle);
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0)
        ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}
