// The translation unit that the tests' shared precompiled header is built
// with (cmake/subsystem.cmake); it holds nothing of its own.
