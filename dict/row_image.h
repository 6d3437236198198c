// Record images of generated catalog rows: a row given as its non-null
// column values by byte offset becomes the record as record access stores
// it, integers as packed decimals, characters blank padded behind the
// indicator 0, bytes zero padded, and every column not listed NULL.
#pragma once

#include <cstdint>
#include <span>

#include "catalog_gen.h"
#include "platform/error_numbers.h"

// The precision of an integer column form (11, 19, 5 or 3), 0 for others.
int32_t DDFormPrecision(int32_t form);

// Writes the image of a row of table `row.table` with the `values` given
// into `record`, which must be exactly the table's record length. 0, or
// ERR_INVALID_PARAMETER_VALUE with `record` undefined. A byte column's text ends at
// its first zero byte.
int32_t DDRowImage(const CatalogRow& row, std::span<const CatalogValue> values,
                   std::span<uint8_t> record);
// The same for a generated row, whose values stand in kCatalogValues.
int32_t DDRowImage(const CatalogRow& row, std::span<uint8_t> record);
