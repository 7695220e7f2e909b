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
//
// The content may be produced piece by piece while it is written (a table of
// millions of rows never exists whole in memory). When producing it fails
// (the writer throws), the new file is removed, the target is left as it was,
// and the exception goes on to the caller; only a target written in place
// is then left cut short.

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>
#include <string_view>

struct WriteFailure {
    // Whether the file could not be created or opened (as opposed to a failed
    // write, flush or replace of a file that was open).
    bool creating = false;
    int posixError = 0;
};

// Takes a file's content in pieces of any size. The pieces are gathered in a
// buffer of some KiB and written as it fills.
class ByteSink {
public:
    virtual void Write(std::string_view bytes) = 0;

protected:
    ~ByteSink() = default;
};

// Produces the whole content of a file into the sink.
using ContentWriter = std::function<void(ByteSink& sink)>;

// Writes what writer produces as the whole content of path. Returns the
// failure, if any; an exception of the writer is passed on. A failed write
// stops the writer (by an exception that this function catches), so that it
// does not go on producing content nobody takes.
std::optional<WriteFailure> ReplaceFileContentsStreamed(const QString& path,
                                                        const ContentWriter& writer);

// Writes bytes as the whole content of path. Returns the failure, if any.
std::optional<WriteFailure> ReplaceFileContents(const QString& path, const QByteArray& bytes);
