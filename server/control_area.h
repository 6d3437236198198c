// The shared control area (ZcsArea) of the running server: its state, its
// control requests and answers, the start messages and the stop time-out,
// as words of 2536 bytes (client/control_layout.h). Until ZcsCreate shares
// it (the server program, once it holds the database's lock) the words
// live in this process's memory; every word is reached through ZcsWord, so
// sharing changes only where the bytes are.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "client/control_layout.h"
#include "platform/status.h"

// The layout's words under the server's names (word n at byte 4n).
inline constexpr int32_t ZCS_BYTES = zcs::kBytes;
inline constexpr int32_t ZCS_START_TIME = zcs::kStartTime;
inline constexpr int32_t ZCS_USERS = zcs::kUsers;
inline constexpr int32_t ZCS_PROCESS_ID = zcs::kProcessId;
inline constexpr int32_t ZCS_STATE = zcs::kState;
inline constexpr int32_t ZCS_CONTROL_REQUEST = zcs::kControlRequest;
inline constexpr int32_t ZCS_START_RESPONSE = zcs::kStartResponse;
inline constexpr int32_t ZCS_BEGIN_RESULT = zcs::kBeginResult;
inline constexpr int32_t ZCS_DUMP_REQUEST = zcs::kDumpRequest;
inline constexpr int32_t ZCS_DUMP_RESPONSE = zcs::kDumpResponse;
inline constexpr int32_t ZCS_DUMP_STATUS = zcs::kDumpStatus;
inline constexpr int32_t ZCS_DUMP_OS_STATUS = zcs::kDumpOsStatus;
inline constexpr int32_t ZCS_CANCEL_REQUEST = zcs::kCancelRequest;
inline constexpr int32_t ZCS_CANCEL_RESPONSE_WORD = zcs::kCancelResponse;
inline constexpr int32_t ZCS_CANCEL_RESULT_WORD = zcs::kCancelResult;
inline constexpr int32_t ZCS_CANCEL_OS_STATUS = zcs::kCancelOsStatus;
inline constexpr int32_t ZCS_LOGIN_REQUEST = zcs::kLoginRequest;
inline constexpr int32_t ZCS_LOGIN_RESPONSE_WORD = zcs::kLoginResponse;
inline constexpr int32_t ZCS_LOGIN_MODE = zcs::kLoginMode;
inline constexpr int32_t ZCS_NO_USERS_REQUEST = zcs::kNoUsersRequest;
inline constexpr int32_t ZCS_NO_USERS_RESPONSE_WORD = zcs::kNoUsersResponse;
inline constexpr int32_t ZCS_STOP_TIMEOUT = zcs::kStopTimeout;
inline constexpr int32_t ZCS_MESSAGE_USED = zcs::kMessageUsed;
inline constexpr int32_t ZCS_MESSAGE_CAPACITY = zcs::kMessageCapacity;
inline constexpr int32_t ZCS_MESSAGE_BYTE = zcs::kMessageByte;
inline constexpr int32_t ZCS_MESSAGE_ROOM = zcs::kMessageRoom;
inline constexpr int32_t ZCS_DUMP_TEXT_BYTE = zcs::kDumpTextByte;
inline constexpr int32_t ZCS_DUMP_TEXT_BYTES = zcs::kDumpTextBytes;
inline constexpr int32_t ZCS_DATABASE_BYTE = zcs::kDatabaseByte;

inline constexpr int32_t ZCS_AREA_ADDRESS = 629;
inline constexpr int32_t ZCS_STORAGE_ADDRESS = 630;
inline constexpr int32_t ZCS_CONTROL_AREA_ADDRESS = 631;
inline constexpr int32_t ZCS_STORAGE_SIZE = 632;
inline constexpr int32_t ZCS_CONTROL_AREA_SIZE = 633;

// States.
inline constexpr int32_t ZCS_NONE = 0;
inline constexpr int32_t ZCS_STARTING = 1;
inline constexpr int32_t ZCS_RUNNING = 2;
inline constexpr int32_t ZCS_STOPPING = 3;
inline constexpr int32_t ZCS_ABORTED = 4;

// Word n of the area, read and written atomically: other threads (and, once
// shared, other processes) look at it while it changes.
std::atomic_ref<int32_t> ZcsWord(int32_t n);

// Lays the area out for `database` (ZcsInit): the version text, the start
// time, the request words cleared, begin result -2, the OS statuses -1, the
// message buffer empty with capacity 2000, the stop time-out 120 seconds.
void ZcsInit(const std::string& database);

// Appends a line (with its NUL) to the message buffer, cut to the room
// left; the used count grows by what was copied.
void ZcsAppendMessage(const char* text, int32_t length);
// The message buffer's lines joined with line ends (tests).
std::string ZcsMessages();

// `ZcsCreate`: the database's area as a shared memory object (0600, the
// plain name, or the next one when a living server of another run
// directory holds it, or one of a random number when another account
// holds the name or its event's) with its request event, both noted for the next
// holder of the database's lock; the words so far are copied in, word 9
// is this process. The name taken goes into "<DB>.zcs" of the run
// directory. {0, -1}, or {-21101, OS status}.
StatusPair ZcsCreate(const std::string& database);
// Removes the objects' names; the mapping stays, so the words are still
// read and written there (a requester reads the stop's messages after it).
void ZcsRelease();
// The name of the shared area; empty while the words are private.
std::string ZcsAreaName();

// The request event: set by a requester (and by the stop, to end the
// control thread's wait); `ZcsWaitRequest` takes it, waiting without limit.
void ZcsSignalRequest();
void ZcsWaitRequest();
// `ZcsSignalResponse`: sets the requester's response event `number`;
// nothing when it does not exist (or `number` is not positive).
void ZcsSignalResponse(int32_t number);

// Byte `offset` of the area (the message buffer, the dump text).
char* ZcsBytes(int32_t offset);
