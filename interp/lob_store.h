// The large-object store step of ILB: the databank kernel allocates and
// writes the object, then its pieces are recorded in the databank's
// large-object directory, one row per run of adjacent pieces.
#pragma once

#include <cstdint>

namespace interp {

// Bytes of a databank page; a run's pages advance by its piece length over this.
inline constexpr int32_t kLobPageBytes = 2048;

// Stores `length` bytes of `data` as the object `identifier` (three words)
// in the databank of `dcb` for the session `usr`, the table of `record`
// (its record block) owning it: the piece list at word index `list` (its
// capacity in pairs in the word before) is filled by the allocation; each
// run of pieces becomes a directory row (sequence numbers 1, 2, ...). When
// an insert fails, the pieces not recorded are freed (once) and cut off the
// list. *status: 0 or the failure. With `total` above `length` the object
// gets pages for `total` bytes and `data` is its first piece; the others
// follow by DALobPut.
void DALobStore(int32_t* base, int32_t* status, int32_t usr, int32_t dcb, const int32_t* identifier,
                const void* data, int64_t length, int32_t list, const int32_t* record, int32_t work,
                int64_t total = -1);

// Puts `length` bytes of `data` at byte `offset` of the object `identifier`
// whose pages the piece list at `list` names (in the databank of DID `did`;
// written through the transaction of `usr` when the table of `record`
// writes through one). The bytes before `offset` must be there already.
// 0, or the failure (a kernel status s as s - 16140).
int32_t DALobPut(int32_t* base, int32_t usr, int32_t did, const int32_t* identifier, int32_t list,
                 const int32_t* record, int64_t offset, const void* data, int32_t length);

}  // namespace interp
