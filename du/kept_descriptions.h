// The catalog descriptions of tables (DSConstrText's answers) kept between
// opens, server-wide: a table opened by statement after statement, each
// making its table block anew once the last one closed it, reads its
// description from the catalog once while the catalog's definition version
// stands. A description is kept under the version read before the catalog
// was, and is found only while the version still equals it: any catalog row
// changed since (a definition of any session, committed or not, or its
// roll-back) makes every kept description stale. The description does not
// depend on the session (the catalog is read outside any transaction).
#pragma once

#include <cstdint>
#include <vector>

struct DUKeptDescription {
  int32_t lid = 0;     // the open block's words the catalog read sets
  int32_t keylen = 0;
  int32_t reclen = 0;
  std::vector<int32_t> words;  // the description block's words
};

// Whether descriptions are kept: only while the catalog's row changes move
// the definition version (a catalog table limit is set).
bool DUKeepsDescriptions();

// The description of `table` in word storage `base` kept at the current
// version, into *out; false when there is none.
bool DUFindKeptDescription(const int32_t* base, int32_t table, DUKeptDescription* out);

// Keeps `d` for `table`, read from the catalog after the version was
// `version`; nothing is kept when the version has moved since.
void DUKeepDescription(const int32_t* base, int32_t table, uint64_t version,
                       const DUKeptDescription& d);
