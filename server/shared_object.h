// A new POSIX shared memory object, sized and mapped: how the control area
// and the local communication storage make their objects.
#pragma once

#include <cstddef>
#include <string>

// A new object `name` (without the leading "/") of `bytes` bytes, mode
// 0600, mapped for reading and writing: its address, or null with errno
// (EEXIST when the name is held). An object made but not sized or mapped is
// removed again.
void* CreateSharedObject(const std::string& name, size_t bytes);
