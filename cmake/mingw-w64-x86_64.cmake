# Cross-compiles for 64-bit Windows with Debian's mingw-w64 toolchain (posix threads flavour, which
# provides std::thread and std::mutex). Everything is linked statically, so the plug-in and the
# Standalone app need no MinGW runtime DLLs next to them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KV3_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER   ${KV3_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KV3_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER  ${KV3_MINGW_TRIPLE}-windres)

# Libraries come from the MinGW sysroot and from KV3_WINDOWS_DEPS, where scripts/windows.sh installs
# what it builds. Build tools (juceaide) and data files (the fonts embedded in the module) come from
# the build machine; headers are looked for in the Windows roots first.
set(CMAKE_FIND_ROOT_PATH /usr/${KV3_MINGW_TRIPLE} ${KV3_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
set(static_runtime "-static -static-libgcc -static-libstdc++")
set(CMAKE_EXE_LINKER_FLAGS_INIT    "${static_runtime}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${static_runtime}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${static_runtime}")
unset(static_runtime)
