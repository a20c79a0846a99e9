# WebAssembly for browsers and Node, with Debian's Emscripten (emscripten).
include(/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake)
