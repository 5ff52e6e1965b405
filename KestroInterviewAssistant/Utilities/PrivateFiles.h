#pragma once

#include <QString>

// What holds a user's data (settings, chats, caches) is the user's alone,
// whatever the umask says and however an earlier version left it: the
// program's own folders are 0700 and its files 0600. Folders that the
// program finds missing on the way to its own (~/.config, ~/.local/share)
// are made 0700 too, as the XDG base directories ask; existing ones that
// other programs share are left as they are.
namespace PrivateFiles {

// Makes the folder and whatever is missing above it; the folder itself is
// made the user's alone when it is not. False when it cannot be made.
bool makeFolder(const QString &path);

// Makes what is missing above the path, 0700, but changes nothing that exists.
bool makeParentFolders(const QString &path);

// Takes group and others' access away from an existing file or folder;
// nothing when there is none.
void restrict(const QString &path);

// Makes the file, empty and 0600, when it is missing, so that whatever
// writes it later keeps that mode; restricts it when it exists.
void prepareFile(const QString &path);

} // namespace PrivateFiles
