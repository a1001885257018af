# The layers' folders, one list for both builds (CMakeLists.txt and
# cmake/windows.cmake). A file's folder says which layer it belongs to.
#
#   kittora_core    the platform-free core: records, store, counters, clipboard
#                   logic, commands, the shell's shared half. It is built with
#                   SQLite, JSON, curl, PNG and libsodium only, so a core file
#                   that includes a toolkit header (GTK, GLib, X11, windows.h)
#                   does not build.
#   platform/<os>   this platform's facilities on top of the core (data
#                   folder, autostart entry, key store, input, clipboard), then
#                   the application and the harness on top of both.
set(KITTORA_CORE_DIRS core models db input_hook clipboard_watch autostart extensions updater
  commands pet_window app ai_chat shell)

# The .cc files of the folders under backend/. Tests (*_test.cc) and fuzz
# targets (*_fuzz.cc) stay out of the libraries.
function(kittora_sources out)
  set(result)
  foreach(dir ${ARGN})
    file(GLOB found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/backend/${dir}/*.cc)
    list(FILTER found EXCLUDE REGEX "_(test|fuzz)\\.cc$")
    list(APPEND result ${found})
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# The front-end build's files the program embeds, relative to `dist`: all but
# hidden files (a folder's .gitkeep) and the test pages under preview/, which
# the browser tests serve from dist/ themselves.
function(kittora_web_files out dist)
  file(GLOB_RECURSE files CONFIGURE_DEPENDS RELATIVE ${dist} ${dist}/*)
  list(FILTER files EXCLUDE REGEX "(^|/)\\.")
  list(FILTER files EXCLUDE REGEX "^preview/")
  list(SORT files)
  set(${out} ${files} PARENT_SCOPE)
endfunction()

# The core as an object library: its objects go into the platform library
# that links it, its usage requirements to everything above. The generated
# core/version.h carries the project's version.
function(kittora_core_library)
  kittora_sources(core_src ${KITTORA_CORE_DIRS})
  configure_file(${CMAKE_SOURCE_DIR}/backend/core/version.h.in
    ${CMAKE_BINARY_DIR}/generated/core/version.h @ONLY)
  add_library(kittora_core OBJECT ${core_src})
  target_include_directories(kittora_core PUBLIC ${CMAKE_SOURCE_DIR}/backend
    ${CMAKE_BINARY_DIR}/generated)
  target_link_libraries(kittora_core PUBLIC ${ARGN})
endfunction()
