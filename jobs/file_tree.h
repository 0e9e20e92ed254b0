// Whole folders removed, copied and moved by the storage jobs. None of these
// ever follows a symbolic link: a link inside a folder is copied or removed
// as a link, and what it points to is left alone.
#pragma once

#include <string>

namespace vyr {

// Removes the file, link or folder at `path` (a folder with everything
// below it), going on past what cannot be removed. True when nothing is left.
bool remove_tree_quietly(const std::string& path);

// Copies the folder `from` to `to`, which must not exist, with every file's
// times and executable bit; links are copied as links. Throws an error naming
// the entry that failed; what was copied stays (the caller removes it).
void copy_tree(const std::string& from, const std::string& to);

// Copies what is below `from` into the existing folder `to`, creating
// folders as needed and leaving out every file, link or folder whose path
// exists in `to` already. Throws an error naming the entry that failed.
void merge_tree(const std::string& from, const std::string& to);

// Moves the folder `from` to `to`, which must not exist: a rename on the same
// file system, else a copy that is then removed from its old place. Throws an
// error when it could not be moved; a partial copy is removed then, and the
// source stays whole.
void move_tree(const std::string& from, const std::string& to);

}  // namespace vyr
