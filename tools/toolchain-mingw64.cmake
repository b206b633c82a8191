# Cross build for 64-bit Windows with Debian's mingw-w64 (posix threads, so that
# std::thread and std::mutex work), linked statically so the executables run
# under Wine or on Windows without the compiler's DLLs beside them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(triple x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${triple}-g++-posix)
set(CMAKE_RC_COMPILER ${triple}-windres)
set(CMAKE_ASM_COMPILER ${triple}-gcc-posix)

set(CMAKE_FIND_ROOT_PATH /usr/${triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# nlohmann_json is header-only and comes from the build machine's package.
# Its own config would put all of /usr/include on the include path, where the
# host's C library headers would shadow mingw's, so the cross build gets a
# config of its own that exposes the nlohmann folder alone.
set(wendo_nlohmann ${CMAKE_BINARY_DIR}/mingw-nlohmann)
if(NOT EXISTS ${wendo_nlohmann}/nlohmann_jsonConfig.cmake)
  file(MAKE_DIRECTORY ${wendo_nlohmann}/include)
  file(CREATE_LINK /usr/include/nlohmann ${wendo_nlohmann}/include/nlohmann SYMBOLIC)
  file(READ /usr/share/cmake/nlohmann_json/nlohmann_jsonConfigVersion.cmake wendo_nlohmann_version)
  file(WRITE ${wendo_nlohmann}/nlohmann_jsonConfigVersion.cmake "${wendo_nlohmann_version}")
  file(WRITE ${wendo_nlohmann}/nlohmann_jsonConfig.cmake
    "if(NOT TARGET nlohmann_json::nlohmann_json)\n"
    "  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)\n"
    "  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${wendo_nlohmann}/include)\n"
    "endif()\n")
endif()
set(nlohmann_json_DIR ${wendo_nlohmann} CACHE PATH "" FORCE)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# Windows 10 APIs (EnumDynamicTimeZoneInformation, WinHTTP decompression).
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE _UNICODE NOMINMAX)

