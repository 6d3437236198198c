// The dictionary procedures of databanks: CREATE DATABANK's DDCreDatabank
// (its rows, the creator's TABLE privilege and its file), with the checks of
// a file name and a page count. Parameter blocks as every dictionary
// procedure's: word 0 the status, word 1 the requesting USR.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "dict/dictionary_services.h"
#include "platform/error_numbers.h"

// A file name's field, and the pages of a databank no OF phrase sized.
inline constexpr int32_t kDatabankFileBytes = 256;
inline constexpr int32_t kDefaultDatabankPages = 1000;

// 1 when the file name is refused, else 0: databank files lie in the
// database's home, named as they stand.
int32_t DatabankFileRefused(const std::string& file);
// The file of a databank named without one: its name and ".dbf", in lower
// case (ISO 8859-1).
std::string DefaultDatabankFile(const std::string& name);
// The pages of a size text: its value 1 to 2^31 - 1, else ERR_INVALID_PARAMETER_VALUE.
int32_t PageCount(std::string_view text);

// DDCreDatabank: option 1 NULL, 2 TRANS, 3 LOG (else -19089). 0 made; 1 a
// databank of the name exists; 2 the current ident lacks DATABANK; -19075
// without work block; the refusals above; -19007 when the creator's
// privilege row is refused; the kernel's status when the file cannot be
// made. The file is the caller's to remove when the work does not commit.
void DDCreDatabank(int32_t* base, int32_t* pb, const char* name, int32_t name_length,
                   const char* file, int32_t file_length, int32_t size, int32_t option);

// DDAltDatabank: option 1-3 (0 none), a new file (length 0 none), pages to
// add (0 none). 0 done (the option it has is no change); 1 no such
// databank or not the current ident's; -19089 nothing to change or an
// option outside 1-3; the file and size refusals; a change of option, file
// or size is not built (1000).
void DDAltDatabank(int32_t* base, int32_t* pb, const char* name, int32_t name_length,
                   const char* file, int32_t file_length, int32_t size, int32_t option);

// DDCreDatabank's step of a definition's work for session `usr`: its
// status; after 0 the databank is let go and its file removed when the
// work does not commit.
int32_t CreateDatabankStep(int32_t* base, int32_t usr, const std::string& name,
                           const std::string& file, int32_t size, int32_t option);
// The record interface's databank creation (code 5): CreateDatabankStep of
// the default size in dictionary work of its own; 0, 1 exists, 2 no
// DATABANK right, or an error.
int32_t Level2CreateDatabank(int32_t* base, int32_t usr, const std::string& name,
                             const std::string& file, int32_t option);

// A databank its work let go (a creation that did not commit, a drop that
// did): the databank kernel closes it for good, unless the server holds it
// open for a session, which gives it back at its stop.
void ForgetNewDatabank(int32_t* base, int32_t lid);

// Whether `name` is a shadow's (its databank row of kind S).
bool IsShadow(int32_t* base, int32_t usr, const std::string& name);
// The file databank `name`'s row names, without its padding; empty when
// there is no such row.
std::string DatabankFileNamed(int32_t* base, int32_t usr, const std::string& name);
// The databank of `row` held alone by the kernel core's file request (its
// block claimed for the calling session, its files closed and its own file
// opened again): refused -16172 while a table of it is open or anyone but
// the server holds it. 0, held until LetDatabankGo; or the status.
int32_t HoldDatabankAlone(int32_t* base, const DDDatabankRow& row);
// The hold of HoldDatabankAlone given back: the next use opens the
// databank again by its rows. 0 or the status.
int32_t LetDatabankGo(int32_t* base, int32_t lid);
// Whether session `usr`'s own transaction or statements use databank `lid`.
bool DatabankUsedBySession(int32_t* base, int32_t usr, int32_t lid);
