// The shared control area (ZcsArea) of the running server: its state, its
// control requests and answers, the start messages and the stop time-out,
// as words of 2536 bytes. Until the area is shared with other processes it
// lives in this process's memory; every word is reached through ZcsWord, so
// moving it into shared memory changes only where the bytes are.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

inline constexpr int32_t ZCS_BYTES = 2536;
inline constexpr char ZCS_VERSION[] = "ZCS V821 area";

// Words (word n at byte 4n).
inline constexpr int32_t ZCS_START_TIME = 4;  // 16 digits, bytes 16..31
inline constexpr int32_t ZCS_USERS = 8;
inline constexpr int32_t ZCS_PROCESS_ID = 9;
inline constexpr int32_t ZCS_STATE = 11;
inline constexpr int32_t ZCS_CONTROL_REQUEST = 13;
inline constexpr int32_t ZCS_START_RESPONSE = 14;
inline constexpr int32_t ZCS_BEGIN_RESULT = 15;
inline constexpr int32_t ZCS_DUMP_REQUEST = 17;
inline constexpr int32_t ZCS_DUMP_RESPONSE = 18;
inline constexpr int32_t ZCS_DUMP_STATUS = 19;
inline constexpr int32_t ZCS_DUMP_OS_STATUS = 20;
inline constexpr int32_t ZCS_CANCEL_REQUEST = 21;
inline constexpr int32_t ZCS_CANCEL_OS_STATUS = 24;
inline constexpr int32_t ZCS_LOGIN_REQUEST = 25;
inline constexpr int32_t ZCS_LOGIN_MODE = 27;
inline constexpr int32_t ZCS_NO_USERS_REQUEST = 28;
inline constexpr int32_t ZCS_STOP_TIMEOUT = 30;
inline constexpr int32_t ZCS_MESSAGE_USED = 31;
inline constexpr int32_t ZCS_MESSAGE_CAPACITY = 32;
inline constexpr int32_t ZCS_MESSAGE_BYTE = 132;
inline constexpr int32_t ZCS_MESSAGE_ROOM = 2000;
inline constexpr int32_t ZCS_DUMP_TEXT_BYTE = 2132;
inline constexpr int32_t ZCS_DUMP_TEXT_BYTES = 256;
inline constexpr int32_t ZCS_DATABASE_BYTE = 2388;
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
