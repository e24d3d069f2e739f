// Removing a file or a whole folder tree relative to an open folder, at any depth.
//
// A tree unpacked from an archive may nest deeper than the system's path limit, and a descriptor per
// level would run out of descriptors first; this walks the tree holding two descriptors at a time
// and never forms a path longer than one name. Symbolic links are removed, never followed.
#pragma once

#include <string>

namespace foundation {

// Removes the item `name` in the open folder `folderFd`: a file or link itself, or a folder with
// everything in it. Gives 0, or the errno of the first failure (ENOENT when nothing is there); on
// failure part of the tree may be gone. Safe on any thread; `folderFd` stays open and unchanged.
// A folder moved away while it is being emptied stops the walk with EAGAIN rather than removing
// items elsewhere.
int removeTreeAt(int folderFd, const std::string& name);

}  // namespace foundation
