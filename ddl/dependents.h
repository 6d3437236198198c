// DDListDeps: the dependency walk of the definitions that change what other
// definitions rest on (a table altered, its statistics gathered). Every
// object that uses the object, directly or through others, loses its
// compiled tree and keeps its text: the next statement that reads it has
// it compiled again from the text first.
#pragma once

#include <cstdint>

// pb = {status, session}, inside the session's dictionary work. 0, or the
// first negative status of the dictionary's cursor.
void DDListDeps(int32_t* base, int32_t* pb, int32_t object_id);
