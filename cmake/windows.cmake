# Dependencies of the Windows build: the system's own libraries (WinHTTP,
# BCrypt, DPAPI, Winsock) and headers staged by scripts/windows-deps.sh.
set(MAROVANE_WINDOWS_DEPS "${CMAKE_SOURCE_DIR}/build/windows-deps" CACHE PATH
    "headers staged by scripts/windows-deps.sh")
if(NOT EXISTS "${MAROVANE_WINDOWS_DEPS}/include/httplib.h")
  message(FATAL_ERROR "Chưa có ${MAROVANE_WINDOWS_DEPS}/include/httplib.h: hãy chạy scripts/windows-deps.sh")
endif()

add_library(windows_deps INTERFACE)
target_include_directories(windows_deps SYSTEM INTERFACE "${MAROVANE_WINDOWS_DEPS}/include")
# Windows 10 APIs; UTF-16 everywhere the system takes text.
target_compile_definitions(windows_deps INTERFACE _WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE _UNICODE
  WIN32_LEAN_AND_MEAN NOMINMAX)
target_link_libraries(windows_deps INTERFACE winhttp bcrypt crypt32 ws2_32 shell32)
set(MAROVANE_SYSTEM_LIBS windows_deps)

# One file that runs on a clean Windows: the C++ runtime and winpthread are
# linked in, so no DLL but the system's is needed beside it.
add_link_options(-static -static-libgcc -static-libstdc++)
# Release files carry no symbols: the download stays small.
add_link_options($<$<CONFIG:Release>:-s>)
