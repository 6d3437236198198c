// What the kernel gives the server process at its start: the databank
// kernel's check of the server's parameters with the size of its control
// area (DSStartBgWork).
#pragma once

#include <cstdint>

// The words of the server parameter record DSStartBgWork reads, counted from
// the record's word 1 (its status word): the server passes the record from
// there on.
inline constexpr int32_t BGW_STATUS = 0;
inline constexpr int32_t BGW_DATABANKS = 1;
inline constexpr int32_t BGW_TABLES = 2;
inline constexpr int32_t BGW_SQLPOOL_WORDS = 3;
inline constexpr int32_t BGW_ACTTRANS = 4;
inline constexpr int32_t BGW_PAGES_2K = 5;
inline constexpr int32_t BGW_PAGES_16K = 6;
inline constexpr int32_t BGW_PAGES_64K = 7;
inline constexpr int32_t BGW_REQUEST_THREADS = 8;
inline constexpr int32_t BGW_BACKGROUND_THREADS = 9;
inline constexpr int32_t BGW_IO_THREADS = 10;
inline constexpr int32_t BGW_USERS = 12;
inline constexpr int32_t BGW_WORDS = 13;

// Sizes DSStartBgWork gives: the databank kernel's control area and the
// first extent of the kernel word storage, both in words.
inline constexpr int32_t BGW_SIZE_CONTROL_AREA = 0;
inline constexpr int32_t BGW_SIZE_WORD_STORAGE = 1;

// Hands the record's counts to the databank kernel's start parameter check
// (DKCheckParams) and puts its status into the record's first word and
// *status (0 accepted; a refusal is logged by the check). On 0, sizes[0] is
// the control area's size and sizes[1] the storage's first extent (the
// record's SQLPool words); both 0 otherwise.
void DSStartBgWork(int32_t* status, int32_t* record, int32_t sizes[2]);
