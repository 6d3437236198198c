// The translation unit that a shared precompiled header is built with (the
// tests' and the libraries' in cmake/subsystem.cmake, the benchmarks' in
// bench/CMakeLists.txt); it holds nothing of its own.
