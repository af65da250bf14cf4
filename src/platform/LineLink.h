// The stable name of a pseudo-terminal: a symbolic link that points at its /dev/pts/N while a
// session serves on it, so that an emulator is set up once and finds the line in every session.
#pragma once

#include <string>

// Whether the emulators' line wants the link: a pseudo-terminal has a new name each session,
// Windows' named pipe keeps its own.
bool LineWantsLink();
// $XDG_STATE_HOME/tembrisw32/pty, or ~/.local/state/tembrisw32/pty; "" without a home.
std::string DefaultPtyLinkPath();
// A path as the user typed it: a leading "~/" stands for the home directory (%USERPROFILE% on
// Windows, where "~\\" does as well).
std::string ExpandHome(const std::string& path);
// Points `link` at `target`, replacing an earlier link (never a file or directory of that name)
// and making its directory. False with a reason when it cannot.
bool MakeLineLink(const std::string& link, const std::string& target, std::string* error);
// Removes `link` if it still points at `target`: another session may have taken it over since.
void RemoveLineLink(const std::string& link, const std::string& target);
// Removes `link` when the pseudo-terminal it points at is gone, or is not the one it was made
// for: a line of that name made after the link belongs to another program now. A link of a
// line that is still served stays. True when it was removed.
bool RemoveStaleLineLink(const std::string& link);
