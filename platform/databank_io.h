// Databank file I/O: open, close, extend, set end, read, write and wait, on
// files addressed in units of 2048 bytes, plus the I/O area (file control
// blocks, request slots, default directory, buffering mode) and its dump.
// Every routine reports through the caller's five-word request block.
#pragma once

#include <cstdint>
#include <string>

#include "platform/status.h"

class FileSystem;

// Words of the I/O request block.
constexpr int IO_RC = 0;          // in: open mode or delete flag; out: result
constexpr int IO_OS_STATUS = 1;   // out: -1 or the composite OS status
constexpr int IO_FILE_ID = 2;     // out of mdrdmo, in for the others
constexpr int IO_BLOCK = 3;       // block of the transfer, or a size in blocks
constexpr int IO_BYTE_COUNT = 4;  // bytes to transfer; for mdrdmx the bytes wanted
constexpr int IO_REQUEST_WORDS = 5;

constexpr int kIoBlockBytes = 2048;
constexpr int kIoMinExtendBlocks = 128;
constexpr int kIoRequestSlots = 256;
constexpr int kIoMaxFiles = 10000;
constexpr int kIoPathMax = 260;
constexpr int kIoNameLength = 256;

// Open modes (request word 0 of mdrdmo).
constexpr int32_t IO_CREATE_NEW_UNSIZED = -4;
constexpr int32_t IO_CREATE_TEMPORARY = -3;
constexpr int32_t IO_CREATE_ALWAYS = -2;
constexpr int32_t IO_CREATE_NEW = -1;
constexpr int32_t IO_OPEN_READ_WRITE = 0;
constexpr int32_t IO_OPEN_READ_ONLY = 1;

// `name` is kIoNameLength characters, blank-padded (a NUL ends it early).
void mdrdmo(int32_t* request, const char* name);
void mdrdmc(int32_t* request);
void mdrdmx(int32_t* request);
void mdrdmt(int32_t* request);
// `buffer` must hold request[IO_BYTE_COUNT] bytes.
void mdrdmr(int32_t* request, void* buffer);
void mdrdmw(int32_t* request, const void* buffer);
// Waits for a transfer left running (request word 0 its positive handle):
// here a queued write, made durable with its file's other queued writes.
void mdrdma(int32_t* request);
// Turns queued writes on or off for the calling thread; the former setting.
// While on, a write to a write-through file answers its handle (positive)
// once its bytes are in the file, and the caller must collect it with mdrdma
// before it counts as written; at most half the request slots are held so,
// beyond that a write syncs at once as it does while off.
bool mdr_queue_writes(bool on);
// Turns deferred syncs on or off for the calling thread; the former setting.
// While on, a write to a write-through file that is not queued is made and
// counted among the file's writes but not synced: it becomes durable with
// the next sync of the file, which mdr_sync_writes makes when no sync since
// covered every such write. A sync that fails is kept for the file while it
// stays open, so no write it may have lost is ever reported durable.
bool mdr_defer_syncs(bool on);
// Makes every write made so far to the file of request word 2 durable: rc 0
// (at once when a sync since covered them all), or -9 with the sync's status.
void mdr_sync_writes(int32_t* request);
// The writes numbered so far on the file of request word 2 (rc 0), a mark
// for mdr_sync_writes_upto; 0 with the failure of a file that is not open.
// A write is numbered before its writer is answered, so every write that
// ended before the call is below the mark; one still running is not, even
// with its bytes in the file.
int64_t mdr_writes_made(int32_t* request);
// As mdr_sync_writes for the first `made` writes of the file only: no sync
// when one since covered them, whatever others made after them.
void mdr_sync_writes_upto(int32_t* request, int64_t made);

void mdr_set_default_path(StatusPair* status, const char* text, int32_t length);
int32_t mdr_system_limit(int32_t kind);
// Piecewise dump: `room` holds the buffer size in and the bytes written out;
// `piece` the first piece wanted in and the next one (0: complete) out.
void mdr_dump_io_area(char* buffer, int32_t* room, int32_t* piece);

// Called without arguments before every read and write when set.
void mdr_set_progress_routine(void (*routine)());
// Replaces the file system under the I/O area (nullptr: the POSIX one) and
// returns the previous one. Only while no databank file is open.
FileSystem* mdr_install_file_system(FileSystem* fs);
// Number of databank files open now.
int32_t mdr_open_file_count();
// The full path of an open file id, or nullptr.
const char* mdr_file_name(int32_t file_id);
// Removes the file that `name` names to mdrdmo (seen from the default path,
// ".dbf" added to a last component without a dot, the case of an existing
// file's name not minded): 0, or the errno value (ENOENT none there,
// ENAMETOOLONG a name no file can have).
int mdr_remove_file(const std::string& name);
// Renames the file that `from` names to mdrdmo to the one `to` names (both
// seen as mdr_remove_file sees them), the directories synced after: 0,
// EEXIST when a file of the new name is there (nothing renamed), or the
// errno value. A file held open keeps its descriptor under its new name.
int mdr_rename_file(const std::string& from, const std::string& to);
