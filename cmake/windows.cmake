# The Windows build (included from CMakeLists.txt when WIN32). Built with
# scripts/build-win.sh into build-win/; the tests run under Wine via ctest.
#
# It builds the platform-free core with the Win32 facilities
# (platform/win32), the application kittora.exe (Win32 windows with WebView2
# pages) with its test build test/kittora.exe, kittora-headless.exe and the
# tests. SQLite, libsodium,
# libpng and libcurl are not packaged by Debian for mingw-w64: scripts/win-deps.sh
# cross-builds them from Debian's checked source tarballs into build-win/deps/
# (zlib is Debian's libz-mingw-w64-dev).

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

# The libraries of scripts/win-deps.sh, linked statically.
set(KITTORA_WIN_DEPS ${CMAKE_BINARY_DIR}/deps)
function(kittora_win_dep name file)
  if(NOT EXISTS ${KITTORA_WIN_DEPS}/lib/${file})
    message(FATAL_ERROR "${KITTORA_WIN_DEPS}/lib/${file} is missing: run scripts/win-deps.sh")
  endif()
  add_library(${name} STATIC IMPORTED)
  set_target_properties(${name} PROPERTIES IMPORTED_LOCATION ${KITTORA_WIN_DEPS}/lib/${file})
  target_include_directories(${name} SYSTEM INTERFACE ${KITTORA_WIN_DEPS}/include)
endfunction()
set(ZLIB_USE_STATIC_LIBS ON)  # libz.a, not zlib1.dll
find_package(ZLIB REQUIRED)
kittora_win_dep(win_sqlite3 libsqlite3.a)
kittora_win_dep(win_sodium libsodium.a)
target_compile_definitions(win_sodium INTERFACE SODIUM_STATIC)
kittora_win_dep(win_png libpng16.a)
target_link_libraries(win_png INTERFACE ZLIB::ZLIB)
kittora_win_dep(win_curl libcurl.a)
target_compile_definitions(win_curl INTERFACE CURL_STATICLIB)
target_link_libraries(win_curl INTERFACE ZLIB::ZLIB ws2_32 crypt32 secur32 bcrypt iphlpapi)

# The core (cmake/sources.cmake) with this platform's facilities on top, as on Linux.
kittora_core_library(win_sqlite3 win_curl win_png win_sodium)
target_include_directories(kittora_core SYSTEM PUBLIC ${KITTORA_HOST_HEADERS})
kittora_sources(WIN32_SRC platform/win32)
# The application's own files go into kittora.exe, not the library.
set(WIN32_APP_FILES main_win32 shell_win32 shell_win32_edge edge_environment page_engine_pipe page_engine_pipe_off)
list(JOIN WIN32_APP_FILES "|" WIN32_APP_REGEX)
list(FILTER WIN32_SRC EXCLUDE REGEX "/platform/win32/(${WIN32_APP_REGEX})\\.cc$")
add_library(kittora_win32 STATIC ${WIN32_SRC})
target_link_libraries(kittora_win32 PUBLIC kittora_core
  user32 gdi32 advapi32 crypt32 shell32 ole32 bcrypt winmm)

set(KITTORA_APP_TESTS OFF)
include(${CMAKE_SOURCE_DIR}/cmake/windows_app.cmake)

# The headless harness: the same core speaking bridge messages as JSON lines.
kittora_sources(HEADLESS_SRC headless)
add_executable(kittora-headless ${HEADLESS_SRC})
target_link_libraries(kittora-headless PRIVATE kittora_win32)

# Tests: GoogleTest built from Debian's sources with the cross compiler.
enable_testing()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
include(GoogleTest)
file(GLOB WIN32_TEST_SRC CONFIGURE_DEPENDS ${B}/platform/win32/*_test.cc)
list(FILTER WIN32_TEST_SRC EXCLUDE REGEX "/headless_input_win32_test\\.cc$")  # with the headless tests
list(FILTER WIN32_TEST_SRC EXCLUDE REGEX "/app_win32_test\\.cc$")  # with the application's tests
list(FILTER WIN32_TEST_SRC EXCLUDE REGEX "/shell_win32_edge_test\\.cc$")  # with the page engine's tests
add_executable(kittora_win_tests ${WIN32_TEST_SRC} ${B}/testing/test_support.cc)
target_link_libraries(kittora_win_tests PRIVATE kittora_win32 GTest::gtest GTest::gtest_main)
# The headless end-to-end test, the same source as on Linux, against the .exe
# beside it.
add_executable(kittora_win_headless_tests ${B}/headless/headless_test.cc
  ${B}/platform/win32/headless_input_win32_test.cc ${B}/testing/test_support.cc
  ${B}/testing/child_process.cc ${B}/platform/win32/testing/child_process_win32.cc)
target_link_libraries(kittora_win_headless_tests PRIVATE kittora_win32 GTest::gtest GTest::gtest_main)
target_compile_definitions(kittora_win_headless_tests PRIVATE KITTORA_HEADLESS_BIN="kittora-headless.exe")
add_dependencies(kittora_win_headless_tests kittora-headless)
# One at a time with the others: input sent to the system reaches every hook.
gtest_discover_tests(kittora_win_headless_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
  PROPERTIES TIMEOUT 300 RUN_SERIAL TRUE)
if(KITTORA_APP_TESTS)
  add_executable(kittora_win_app_tests ${B}/platform/win32/app_win32_test.cc ${B}/testing/test_support.cc)
  target_link_libraries(kittora_win_app_tests PRIVATE kittora_win32 GTest::gtest GTest::gtest_main)
  target_compile_definitions(kittora_win_app_tests PRIVATE KITTORA_APP_BIN="kittora.exe"
    KITTORA_TEST_APP_BIN="test/kittora.exe")
  add_dependencies(kittora_win_app_tests kittora kittora-test)
  gtest_discover_tests(kittora_win_app_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
    PROPERTIES TIMEOUT 300 RUN_SERIAL TRUE)
  # The real page engine in a copy of the product, against the WebView2
  # stand-in; and the stand-in's own contract, loaded into the test itself.
  add_executable(open_recorder ${B}/platform/win32/testing/open_recorder_win32.cc ${B}/platform/win32/wide_text.cc)
  target_include_directories(open_recorder PRIVATE ${B})
  target_link_options(open_recorder PRIVATE -municode)
  add_executable(kittora_win_edge_tests ${B}/platform/win32/shell_win32_edge_test.cc
    ${B}/platform/win32/testing/webview2_stand_in_test.cc ${B}/platform/win32/testing/webview2_stand_in_driver.cc
    ${B}/testing/test_support.cc)
  target_link_libraries(kittora_win_edge_tests PRIVATE kittora_win32 GTest::gtest GTest::gtest_main shlwapi)
  target_include_directories(kittora_win_edge_tests SYSTEM PRIVATE ${KITTORA_WV2_SHIM} ${KITTORA_WV2}/include)
  target_compile_options(kittora_win_edge_tests PRIVATE -Wno-unknown-pragmas)
  target_compile_definitions(kittora_win_edge_tests PRIVATE KITTORA_EDGE_APP_BIN="edge-test/kittora.exe"
    KITTORA_STAND_IN_DLL="edge-test/WebView2Loader.dll" KITTORA_OPEN_RECORDER_BIN="open_recorder.exe"
    KITTORA_DIST_DIR="Z:${CMAKE_SOURCE_DIR}/frontend/dist"
    KITTORA_WEBVIEW2_TARGET_VERSION=${KITTORA_WV2_TARGET})
  add_dependencies(kittora_win_edge_tests kittora webview2_stand_in open_recorder)
  gtest_discover_tests(kittora_win_edge_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
    PROPERTIES TIMEOUT 300 RUN_SERIAL TRUE)
endif()
# Listed when ctest runs (scripts/test-win.sh), inside its private Wine prefix.
# One at a time: the tests share the prefix's clipboard and registry.
gtest_discover_tests(kittora_win_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
  PROPERTIES TIMEOUT 300 RUN_SERIAL TRUE)
