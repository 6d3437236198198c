// The compile driver's entry, for the benchmarks that compile statements
// over the dictionary's test fixture: the driver's own header names its
// request words as the databank kernel's headers, which the fixture brings,
// do.
#pragma once

#include <cstdint>

void qmcpsn(int32_t* result, const uint8_t* text, int32_t* start, int32_t text_length,
            const int32_t* host_variables, int32_t* request, const int32_t* name_pairs,
            const char* name_area, int32_t name_area_bytes);
