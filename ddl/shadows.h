// Shadows: CREATE SHADOW's dictionary procedure DDCreShadow and the
// removal of a shadow that DROP SHADOW runs. Parameter blocks as every
// dictionary procedure's: word 0 the status, word 1 the requesting USR.
#pragma once

#include <cstdint>
#include <string>

// The statuses of a shadow's procedures.
inline constexpr int32_t kShadowNameInUse = 1;  // CREATE: a databank or shadow of the name
inline constexpr int32_t kShadowNotFound = 1;   // DROP: no shadow of the name
inline constexpr int32_t kShadowNoPrivilege = 2;
inline constexpr int32_t kShadowNoDatabank = 3;
inline constexpr int32_t kShadowDatabankWithoutLog = 4;  // neither TRANS nor LOG
inline constexpr int32_t kShadowFileFailed = 5;          // the kernel did not make or fill the file

// DDCreShadow: the shadow's rows (its databank row, object row of kind 9
// and link to the databank), then its file, made in the database's home
// (named as CREATE DATABANK's) and filled from the databank while the
// databank is held alone; the hold lasts until the work ends, and a work
// that does not commit closes the copy and removes the file. 0; the
// statuses above; -19075 without work block; -16141 a refused file name;
// -16172 the databank in use (a table of it open, or one of the system's);
// -12541 the session's own transaction or statements use it; a
// dictionary error.
void DDCreShadow(int32_t* base, int32_t* pb, const char* shadow, int32_t shadow_length,
                 const char* databank, int32_t databank_length, const char* file,
                 int32_t file_length);

// DROP SHADOW's work for session `usr`: the SHADOW privilege, then the
// databank row of the name, which must be a shadow's; its rows go, its
// databank is held alone until the work ends (which closes the shadow's
// file in the kernel), and the file is removed when the work commits. 0;
// kShadowNotFound; kShadowNoPrivilege; -16172 the databank in use; a
// dictionary error.
int32_t DropShadowNamed(int32_t* base, int32_t usr, const std::string& name);
