# The Windows build (mingw-w64 through cmake/mingw-w64-x86_64.cmake, made by
# scripts/build-windows): the libraries built for Windows into
# VYR_WINDOWS_DEPS, the Windows side of platform/, and the system libraries.

set(VYR_WINDOWS_DEPS "" CACHE STRING "Install folders of the libraries built for Windows (; separated)")
list(PREPEND CMAKE_PREFIX_PATH ${VYR_WINDOWS_DEPS})
list(APPEND CMAKE_FIND_ROOT_PATH ${VYR_WINDOWS_DEPS})

find_package(Threads REQUIRED)
set(OPENSSL_USE_STATIC_LIBS TRUE)
find_package(OpenSSL REQUIRED)
# Debian's mingw zlib comes as a static library and an import library of its
# DLL; the static one keeps the program a single file.
find_library(VYR_ZLIB_STATIC NAMES libz.a REQUIRED)
find_path(VYR_ZLIB_INCLUDE zlib.h REQUIRED)
add_library(vyr_zlib INTERFACE)
target_link_libraries(vyr_zlib INTERFACE ${VYR_ZLIB_STATIC})
target_include_directories(vyr_zlib INTERFACE ${VYR_ZLIB_INCLUDE})
find_library(VYR_LIBZIP NAMES libzip.a zip REQUIRED)
find_path(VYR_LIBZIP_INCLUDE zip.h REQUIRED)
find_path(VYR_HTTPLIB_INCLUDE httplib.h REQUIRED)

# nlohmann-json is header-only: Debian's copy, put where the Windows compiler
# looks without the rest of the Linux headers.
file(COPY /usr/include/nlohmann DESTINATION ${CMAKE_BINARY_DIR}/include)

add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 NOMINMAX WIN32_LEAN_AND_MEAN UNICODE _UNICODE)
# What the OS layer and the libraries call in Windows itself.
set(VYR_WINDOWS_LIBS ws2_32 crypt32 bcrypt shell32 ole32 oleaut32 uuid advapi32 user32 gdi32 comdlg32 shlwapi
    dwmapi version)

macro(vyr_windows_core)
  file(GLOB PLATFORM_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/platform/*_win32.cpp)
  add_library(vyr_platform STATIC ${PLATFORM_SOURCES})
  target_include_directories(vyr_platform PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(vyr_platform PUBLIC Threads::Threads ${VYR_WINDOWS_LIBS})

  add_library(vyr_core STATIC ${CORE_SOURCES} ${ASSETS_CPP} ${PDFJS_CPP})
  target_include_directories(vyr_core PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/include ${VYR_LIBZIP_INCLUDE}
                             ${VYR_HTTPLIB_INCLUDE})
  # cpp-httplib as a header, with TLS and compression; libzip linked in.
  target_compile_definitions(vyr_core PUBLIC CPPHTTPLIB_OPENSSL_SUPPORT CPPHTTPLIB_ZLIB_SUPPORT ZIP_STATIC)
  target_link_libraries(vyr_core PUBLIC vyr_platform ${VYR_LIBZIP} OpenSSL::SSL OpenSSL::Crypto vyr_zlib
                        Threads::Threads ${VYR_WINDOWS_LIBS})
  # Narrow strings, paths included, are read as UTF-8 (see the file).
  add_library(vyr_utf8 OBJECT ${CMAKE_SOURCE_DIR}/app/windows/utf8_paths.cpp)
  target_link_options(vyr_utf8 INTERFACE -Wl,--wrap=mbrtowc)
endmacro()

# The manifest asks for UTF-8 as the process's code page, so that the narrow
# Windows and C library calls take the program's UTF-8 paths as they are, and
# for the modern common controls and per-monitor DPI awareness.
macro(vyr_windows_program)
  target_sources(vyr-library PRIVATE ${CMAKE_SOURCE_DIR}/app/windows/program.rc)
  target_link_libraries(vyr-library PRIVATE vyr_utf8)
  set_target_properties(vyr-library PROPERTIES OUTPUT_NAME "VYR Library")
  # A console program: started from a console it prints where it serves and
  # stops on Ctrl+C; the release starts it without one (see scripts/release-windows).
endmacro()

# The tests that need no desktop. Left out, each for its reason:
set(VYR_WINDOWS_SKIPPED_TESTS
    # drive GTK, WebKit and X11, or stand in for desktop services on D-Bus
    tests/platform/.*
    tests/support/desktop.*
    tests/app/native_window_test.cpp
    tests/overlay/overlay_window_test.cpp
    # fake games and helpers are shell scripts, ended with POSIX signals
    tests/play/launch_test.cpp
    tests/play/tracking_test.cpp
    tests/play/monitor_test.cpp
    tests/play/stats_test.cpp
    tests/social/presence_test.cpp
    tests/jobs/killed_test.cpp
    tests/app/restart_test.cpp
    tests/app/instance_test.cpp
    tests/tools/installers_test.cpp
    tests/selfupdate/update_test.cpp
    tests/overlay/overlay_test.cpp
    # a child process made with fork() is killed mid-save
    tests/library/store_test.cpp
    # raw BSD sockets and non-blocking descriptors
    tests/api/server_test.cpp
    # file modes, symbolic links and POSIX descriptors
    tests/jobs/junk_test.cpp
    tests/jobs/extract_test.cpp
    # a file past 4 GiB: minutes of deflating under Wine
    tests/jobs/zip64_test.cpp
    # stand-in programs the Linux tests start
    tests/helpers/.*)

macro(vyr_windows_tests)
  enable_testing()
  find_package(GTest REQUIRED CONFIG)
  file(GLOB_RECURSE TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/*.cpp)
  foreach(skip IN LISTS VYR_WINDOWS_SKIPPED_TESTS)
    list(FILTER TEST_SOURCES EXCLUDE REGEX "/${skip}$")
  endforeach()
  # A stand-in game, put beside the tests: a console program that runs until
  # it is stopped, or for the seconds given.
  add_executable(vyr_fixture_game tests/helpers/fixture_game_win.cpp)
  target_link_options(vyr_fixture_game PRIVATE -municode)
  add_executable(vyr_tests ${TEST_SOURCES})
  target_link_libraries(vyr_tests PRIVATE vyr_core vyr_utf8 GTest::gtest GTest::gtest_main)
  target_compile_options(vyr_tests PRIVATE -O1)
  add_dependencies(vyr_tests vyr-library vyr_fixture_game)
endmacro()
