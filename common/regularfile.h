// Opening a file whose path came from outside (a file dialog, a settings
// folder): only a regular file is opened, and the open never blocks. A FIFO
// would hold an open until a program opens its other end, a device may do
// anything on open; neither, nor a socket or a folder, is a file to read or
// to save into.
#pragma once

#include <sys/types.h>

// open(2) of `path` with `flags` (and `mode` for O_CREAT), O_CLOEXEC added.
// The type is looked at before the open and again on what was opened (the
// name may have been replaced in between); the open itself does not block,
// and the descriptor is made blocking again unless `flags` ask otherwise.
// Anything but a regular file is refused: -1 with errno EISDIR for a folder,
// EINVAL for a FIFO, socket or device. Other failures are open's own
// (ENOENT for a missing file). A regular file under another holder's lease
// (a file server's delegation or oplock) is waited for as a plain open waits,
// until the lease is given back, unless `flags` hold O_NONBLOCK.
int OpenRegularFile(const char* path, int flags, mode_t mode = 0);
