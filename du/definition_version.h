// The catalog's definition version: a counter that moves whenever what the
// committed catalog holds may have changed, and the transactions that hold
// catalog rows of their own not yet committed. Whoever keeps what it read
// from the catalog (the compiler's lookup cache) keeps it under the
// version it read before the read and trusts it while the version stands.
//
// Record access calls DUCatalogRowChanged for every row change of a system
// table (a table number below the limit the dictionary sets) and
// DUCatalogTransactionEnded at every end of a transaction (commit,
// rollback, release). A change moves the version (a change outside the
// write set is seen at once) and marks its transaction; the end of a
// marked transaction moves the version again, after its rows are in.
#pragma once

#include <cstdint>

// The first table number that is no system table (0: none is known, so no
// change counts as a catalog change). Setting it moves the version: what
// was read of another catalog is read again.
void DUSetCatalogTableLimit(int32_t limit);

// Whether catalog row changes move the version (a limit is set).
bool DUCatalogChangesCounted();

// The current version.
uint64_t DUDefinitionVersion();

// Whether transaction `tp` of word storage `base` changed catalog rows it
// has not yet committed or rolled back.
bool DUCatalogChangedBy(const int32_t* base, int32_t tp);

// A row of table `table` changed by user `usr` (its transaction `tp`, 0
// for none).
void DUCatalogRowChanged(const int32_t* base, int32_t tp, int32_t table);

// Transaction `tp` of word storage `base` began: what it reads of the
// catalog is what was committed by then. `version` is the version read
// before the transaction's view of the store was fixed: a definition
// committed in between then counts as one it may not see.
void DUCatalogTransactionBegan(const int32_t* base, int32_t tp, uint64_t version);

// Whether the catalog may have changed since transaction `tp` began: its
// reads may then see rows another session's committed definition has
// removed or replaced, which no one else may be given.
bool DUCatalogMovedSince(const int32_t* base, int32_t tp);

// Transaction `tp` of word storage `base` ended (or its block is given
// back).
void DUCatalogTransactionEnded(const int32_t* base, int32_t tp);
