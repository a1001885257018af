# The Windows build (included from CMakeLists.txt when WIN32). Built with
# scripts/build-win.sh into build-win/; the tests run under Wine via ctest.
#
# What it builds so far: the Win32 platform facilities that stand on the
# system alone (per-user data folder, Run registry value, DPAPI-sealed
# credential key) and their tests. The core (store, counters, clipboard
# logic, commands) and kittora-headless.exe need SQLite, libsodium, libpng
# and libcurl built for Windows, which Debian does not package for mingw-w64
# (only zlib: libz-mingw-w64-dev); until those are built here, they stay out.

set(B ${CMAKE_SOURCE_DIR}/backend)

# One self-contained executable: no mingw runtime DLLs to ship beside it.
add_compile_options(-Wall -Wextra)
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)
add_link_options(-static -static-libgcc -static-libstdc++)

# nlohmann/json is header-only: the host's copy serves, without putting all
# of /usr/include (glibc's headers) on the cross compiler's path.
set(KITTORA_HOST_HEADERS ${CMAKE_BINARY_DIR}/host-headers)
if(NOT EXISTS ${KITTORA_HOST_HEADERS}/nlohmann)
  file(MAKE_DIRECTORY ${KITTORA_HOST_HEADERS})
  file(CREATE_LINK /usr/include/nlohmann ${KITTORA_HOST_HEADERS}/nlohmann SYMBOLIC)
endif()

function(kittora_sources out)
  set(result)
  foreach(dir ${ARGN})
    file(GLOB found CONFIGURE_DEPENDS ${B}/${dir}/*.cc)
    list(FILTER found EXCLUDE REGEX "_(test|fuzz)\\.cc$")
    list(APPEND result ${found})
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

kittora_sources(WIN32_SRC platform/win32)
# The clipboard's DIB coding and picture sizes are plain C++ and build as
# they are (image.cc's PNG coding waits for libpng).
add_library(kittora_win32 STATIC ${WIN32_SRC} ${B}/clipboard_watch/dib.cc ${B}/clipboard_watch/image_size.cc)
target_include_directories(kittora_win32 PUBLIC ${B})
target_include_directories(kittora_win32 SYSTEM PUBLIC ${KITTORA_HOST_HEADERS})
target_link_libraries(kittora_win32 PUBLIC user32 gdi32 advapi32 crypt32 shell32 ole32 bcrypt)

# Tests: GoogleTest built from Debian's sources with the cross compiler.
enable_testing()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
include(GoogleTest)
file(GLOB WIN32_TEST_SRC CONFIGURE_DEPENDS ${B}/platform/win32/*_test.cc)
add_executable(kittora_win_tests ${WIN32_TEST_SRC})
target_link_libraries(kittora_win_tests PRIVATE kittora_win32 GTest::gtest GTest::gtest_main)
# Listed when ctest runs (scripts/test-win.sh), inside its private Wine prefix.
# One at a time: the tests share the prefix's clipboard and registry.
gtest_discover_tests(kittora_win_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
  PROPERTIES TIMEOUT 300 RUN_SERIAL TRUE)
