// The hint descriptor H0..H9 that the key-range compares write and SKP
// reads, as the field lines of a test program.
#pragma once

inline constexpr const char kHintFields[] = R"(field H0 word
field H1 word
field H2 word
field H3 word
field H4 word
field H5 word
field H6 word
field H7 word
field H8 word
field H9 word
)";
