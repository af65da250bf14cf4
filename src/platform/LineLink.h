// The stable name of a pseudo-terminal: a symbolic link that points at its /dev/pts/N while a
// session serves on it, so that an emulator is set up once and finds the line in every session.
#pragma once

#include "platform/InstanceLock.h"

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

// The link of this program's line, held for as long as it serves: a link that another running
// program holds is never re-pointed or removed. When the name asked for is held, the link takes
// the first free one of NAME-2, NAME-3 ...; a link is removed only by the program that made it.
class CLineLink {
public:
    ~CLineLink() { Remove(); }
    // Points the first free name at `target`. False with a reason when none could be made.
    bool Make(const std::string& base, const std::string& target, std::string* error);
    // The link made; "" when there is none.
    const std::string& Path() const { return m_path; }
    // Who holds the name asked for, when the link took another one.
    const LockHolder& BaseHolder() const { return m_baseHolder; }
    // Removes the link if it still points at the target, and lets go of its name.
    void Remove();

private:
    std::string m_path;
    std::string m_target;
    LockHolder m_baseHolder;
    CInstanceLock m_lock;
};

// At start: removes the links of `base` and of its other names that no running program holds
// and whose line is gone (RemoveStaleLineLink), and what is left of their locks.
void RemoveStaleLineLinks(const std::string& base);
