// The home directory of a new database: made (mode 0700) before any file,
// marked unfinished while the creation runs, and on a failed creation
// emptied through the file-system seam under the databank files and
// removed, so that a failed creation leaves nothing. A creation that was
// killed leaves its mark, by which a later creation recognises the remains.
#pragma once

#include <string>

// The file that marks a home whose creation has not finished.
inline constexpr char kUnfinishedMark[] = "hbcreate.unfinished";

// Makes `dir` (a missing or empty directory; its parent must exist) and
// writes the unfinished mark into it, naming `database` and this process.
// False with *error set when it cannot; nothing made stays then.
bool MakeHomeDirectory(const std::string& dir, const std::string& database, bool* made,
                       std::string* error);

// Removes the unfinished mark of a complete database; false when it stays.
bool FinishHomeDirectory(const std::string& dir);

// Removes every entry the creation made in `dir` and, when `made`, the
// directory itself. False when something stays.
bool RemoveHomeDirectory(const std::string& dir, bool made);

// What the unfinished mark in `dir` says: false when there is none;
// otherwise true, with the database and the creating process when the mark
// can be read ("" and 0 when not).
bool ReadUnfinishedMark(const std::string& dir, std::string* database, long* process);

// `dir` + "/" + `name`.
std::string HomePath(const std::string& dir, const std::string& name);
