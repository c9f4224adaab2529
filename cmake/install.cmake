# Install rules and the Debian package (cpack -G DEB).
#
# The programs find their shipped files relative to themselves
# (PREFIX/bin/korvelin reads PREFIX/share/korvelin/), so the folders here
# are fixed: any prefix and DESTDIR work, and a staged tree runs as it is.

set(KV_DATA_DIR share/korvelin)

install(TARGETS korvelin korvelin-cli RUNTIME DESTINATION bin)
install(FILES "${CMAKE_BINARY_DIR}/korvelin.hlp" "${CMAKE_BINARY_DIR}/korvelin-default.cfg"
        DESTINATION ${KV_DATA_DIR})

# Every manual page of man/, whoever wrote it.
file(GLOB KV_MAN_PAGES CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/man/*.1")
install(FILES ${KV_MAN_PAGES} DESTINATION share/man/man1)

install(FILES "${CMAKE_SOURCE_DIR}/packaging/korvelin.desktop" DESTINATION share/applications)
install(FILES "${CMAKE_SOURCE_DIR}/packaging/korvelin.svg" DESTINATION share/icons/hicolor/scalable/apps)
install(FILES "${CMAKE_SOURCE_DIR}/LICENSE" DESTINATION share/doc/korvelin RENAME copyright)
install(FILES "${CMAKE_SOURCE_DIR}/README.md" "${CMAKE_SOURCE_DIR}/LICENSE" DESTINATION share/doc/korvelin)

set(CPACK_PACKAGE_NAME korvelin)
set(CPACK_PACKAGE_VENDOR "The Korvelin developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "four-track music module editor and player")
set(CPACK_PACKAGE_DESCRIPTION
    "Korvelin edits and plays four-track MOD modules on an 80 x 25 text desktop\n\
(menus, dialogs, mouse) in an SDL2 window or a terminal: pattern, sample and\n\
sequence editors, sample libraries, MOD and Scream Tracker loading, and a\n\
software mixer through emulated PC speaker, D/A, Sound Blaster and AdLib\n\
devices. korvelin-cli plays, renders and inspects modules from the shell.")
set(CPACK_RESOURCE_FILE_LICENSE "${CMAKE_SOURCE_DIR}/LICENSE")
set(CPACK_PACKAGE_FILE_NAME "korvelin")  # the generators below name their own files
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The Korvelin developers")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The window's VGA shapes come from the console fonts; the libraries from
# what the programs are linked with, through dpkg-shlibdeps where it is
# (dpkg-dev), else by hand. libsndfile is opened at run time (dlopen) and is
# named by hand in either case.
set(KV_DEB_RUNTIME "libsdl2-2.0-0, libx11-6, libsndfile1, libsoxr0, zlib1g, libstdc++6, libgcc-s1, libc6")
find_program(KV_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(KV_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libsndfile1, console-setup-linux")
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${KV_DEB_RUNTIME}, console-setup-linux")
endif()

include(CPack)
