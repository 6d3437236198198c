// A new POSIX shared memory object, sized and mapped: how the control area
// and the local communication storage make their objects.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// A new object `name` (without the leading "/") of `bytes` bytes, mode
// 0600, mapped for reading and writing: its address, or null with errno
// (EEXIST when the name is held). An object made but not sized or mapped is
// removed again.
void* CreateSharedObject(const std::string& name, size_t bytes);

// Whether the object `name` exists and another account holds it: its
// name is squatted (it can be neither used nor removed), and the object
// is made under another name.
bool HeldByAnotherAccount(const std::string& name);

// A number for a new name nobody can have taken beforehand: the names of
// /dev/shm are the machine's, and another account may make any name it can
// guess (1 to 2^30, from the system's random source).
int32_t UnguessableNameNumber();
