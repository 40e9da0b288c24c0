// Writing a whole file so that it holds either all of the new bytes or, after a failure,
// all of the old ones: the one writer behind every save and every file the program replaces.
#pragma once

#include "core/errors.h"

#include <QByteArray>
#include <QString>

namespace edit_orvel::core::file_write {

// A file that could not be written; the message is the system's reason ("No space left on
// device", "Permission denied", ...), for the caller to put after the file's name.
EDIT_ORVEL_REFUSAL(WriteError);

// Replaces the file at `path` (a link is followed to the file it names) with `bytes`, or
// creates it. The write counts as done only when every byte was written, flushed to the
// disk and every step reported success; on a failure the old file is as it was and
// nothing is left beside it.
//
// An existing file keeps its owner, group and permissions. It is written beside and
// renamed over the old one, except where that would make it another file: one with other
// hard links, one whose owner the program could not give a new file, one in a folder that
// cannot take a new file (read-only, out of entries). Those are written in place: the room
// for the new bytes is taken first, and a write that fails half-way puts the old bytes back.
void replace_file(const QString& path, const QByteArray& bytes);

} // namespace edit_orvel::core::file_write
