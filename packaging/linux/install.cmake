# What `cmake --install` puts into the prefix for a desktop user, following the
# freedesktop conventions, and the Debian package CPack builds from it
# (scripts/package.sh).
include(GNUInstallDirs)
set(KITTORA_PACKAGING ${CMAKE_SOURCE_DIR}/packaging/linux)

install(TARGETS kittora RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${KITTORA_PACKAGING}/io.kittora.Kittora.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
configure_file(${KITTORA_PACKAGING}/io.kittora.Kittora.metainfo.xml
               ${CMAKE_CURRENT_BINARY_DIR}/io.kittora.Kittora.metainfo.xml @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/io.kittora.Kittora.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
foreach(pair "32x32.png;32x32" "128x128.png;128x128" "128x128@2x.png;256x256")
  list(GET pair 0 file)
  list(GET pair 1 size)
  install(FILES ${CMAKE_SOURCE_DIR}/icons/${file}
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}/apps
          RENAME io.kittora.Kittora.png)
endforeach()

# Reading the input devices on Wayland: the helper pkexec runs (a fixed path,
# compiled into the program) and its polkit action.
install(PROGRAMS ${KITTORA_PACKAGING}/kittora-input-access DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/kittora)
install(FILES ${KITTORA_PACKAGING}/io.kittora.Kittora.input-access.policy
        DESTINATION ${CMAKE_INSTALL_DATADIR}/polkit-1/actions)

# Debian's policy wants the copyright and a changelog beside every package.
set(KITTORA_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/kittora)
string(TIMESTAMP KITTORA_BUILD_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/changelog
  "kittora (${KITTORA_VERSION}) stable; urgency=medium\n\n"
  "  * Release ${KITTORA_VERSION}.\n\n"
  " -- The Kittora developers <dev@kittora.io>  ${KITTORA_BUILD_DATE}\n")
find_program(GZIP gzip REQUIRED)
execute_process(COMMAND ${GZIP} -9nf ${CMAKE_CURRENT_BINARY_DIR}/changelog)
# The copyright file names every bundled front-end package with the licence
# its own package.json declares, read from the installed packages.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/copyright
  COMMAND Python3::Interpreter ${KITTORA_PACKAGING}/make_copyright.py ${CMAKE_SOURCE_DIR}/frontend
          ${CMAKE_CURRENT_BINARY_DIR}/copyright
  DEPENDS ${KITTORA_PACKAGING}/make_copyright.py ${CMAKE_SOURCE_DIR}/frontend/package-lock.json
  COMMENT "Listing the bundled front-end packages and their licences")
add_custom_target(kittora_copyright ALL DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/copyright)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/copyright ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz
        DESTINATION ${KITTORA_DOC_DIR})
configure_file(${KITTORA_PACKAGING}/kittora.1 ${CMAKE_CURRENT_BINARY_DIR}/kittora.1 COPYONLY)
execute_process(COMMAND ${GZIP} -9nf ${CMAKE_CURRENT_BINARY_DIR}/kittora.1)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/kittora.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kittora)
set(CPACK_PACKAGE_VERSION ${KITTORA_VERSION})
set(CPACK_PACKAGE_VENDOR "The Kittora developers")
set(CPACK_PACKAGE_CONTACT "The Kittora developers <dev@kittora.io>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop cat that mirrors your typing")
# The body under the summary line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Nimbi, a cartoon cat, sits in a small transparent window on top of the
desktop and types and clicks along with the user. Its control centre shows
keyboard and mouse statistics, levels and achievements, a clipboard history,
a wardrobe for the cat and small tools (pomodoro timer, to-do list, notes).")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://kittora.io/)
# The run-time dependencies are read off what the executable links.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Not linked but needed on Wayland: the layouts libxkbcommon compiles, pkexec
# for the user's consent, udevadm and setfacl in the access helper. They join
# the linked libraries' dependencies. And a font with Chinese characters: every
# text of both windows is Chinese, and without one each shows as boxes, so the
# program cannot be used at all (a Depends, not a Recommends, which a system
# installing without recommendations would leave out).
set(CPACK_DEBIAN_PACKAGE_DEPENDS "xkb-data, pkexec | policykit-1, udev, acl, fonts-noto-cjk | fonts-wqy-microhei")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${KITTORA_PACKAGING}/prerm)
# The credential key lives in the desktop's secret service when there is one.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "gnome-keyring")
include(CPack)
