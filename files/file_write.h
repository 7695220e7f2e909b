#pragma once

// Saving a whole file so that a failed save never destroys the previous one.
//
// A regular file is written to a new file in the same folder, flushed to disk
// and renamed over the target; the target is replaced only when every byte is
// written. The new file takes the old one's permissions (and owner, where the
// process may set it). A symbolic link is followed: the file it points to is
// replaced, the link stays.
//
// An existing target must itself be open for writing, or the save fails
// without touching it: a rename would otherwise replace a file the user may
// not write. When the folder refuses new files but the target may be written,
// the target is overwritten in place (then a failed write can leave it cut
// short). A target that is not a regular file (a device, a pipe) is written
// in place.

#include <QByteArray>
#include <QString>

#include <optional>

struct WriteFailure {
    // Whether the file could not be created or opened (as opposed to a failed
    // write, flush or replace of a file that was open).
    bool creating = false;
    int posixError = 0;
};

// Writes bytes as the whole content of path. Returns the failure, if any.
std::optional<WriteFailure> ReplaceFileContents(const QString& path, const QByteArray& bytes);
