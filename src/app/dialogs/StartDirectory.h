// Where the window's choosers open, and where the handheld's files go when no directory was
// chosen: the last directory the user used while it (or what is left of the way to it) is
// there, else the user's Documents, else the home directory. Never the process's working
// directory: a shortcut or a file manager may start the program in its own folder, which is no
// place for the user's files.
#pragma once

#include <QString>

namespace startdir {

// The directory to start from, in Qt's form ('/' between parts).
QString Default();
// A directory the user used: chosen, imported, written into, or the folder of a disk image. ""
// forgets the last one (a new window starts from its recent list).
void Remember(const QString& directory);
// The nearest directory that is there on the way up from `path` (itself when it is one); ""
// when none is.
QString NearestExisting(const QString& path);

}  // namespace startdir
