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

// The shadow alteration's modes: the shadow's file moved (IN 'file'), the
// databank's own file made again from the shadow (TO MASTER), the
// shadow's file grown (ADD n PAGES).
inline constexpr int32_t kAlterShadowFile = 1;
inline constexpr int32_t kAlterShadowMaster = 2;
inline constexpr int32_t kAlterShadowPages = 3;

// DDAltShadow: the SHADOW privilege, then the shadow of the name and its
// databank; mode 1 moves the shadow's file to `file` (the databank held
// alone until the work ends, the file renamed back should it not
// commit), mode 2 copies the shadow's file into the databank's own (held
// alone likewise), mode 3 adds `pages` to the shadow's file. 0;
// kShadowNotFound; kShadowNoPrivilege; -18232 the shadow or its databank
// offline (also in the session's result vector); -16172 the databank in
// use; -16141 a refused file name or one taken; -19113 a page count below
// 1; -19075 without work block; -19089 a mode outside 1-3; a kernel or
// dictionary error.
void DDAltShadow(int32_t* base, int32_t* pb, const char* name, int32_t name_length, int32_t mode,
                 const char* file, int32_t file_length, int32_t pages);
