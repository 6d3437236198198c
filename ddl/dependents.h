// DDListDeps: the dependency walk of the definitions that change what other
// definitions rest on (a table altered, its statistics gathered). Every
// object that uses the object, directly or through others, loses its
// compiled tree and keeps its text: the next statement that reads it has
// it compiled again from the text first.
#pragma once

#include <cstdint>

// pb = {status, session}, inside the session's dictionary work. With
// status kEveryDependent on entry every object that uses another loses its
// tree, whatever `object_id` (the figures of every table changed). 0, or
// the first negative status of the dictionary's cursor.
inline constexpr int32_t kEveryDependent = 2;
void DDListDeps(int32_t* base, int32_t* pb, int32_t object_id);
