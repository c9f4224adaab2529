# Install rules and the Debian package (cpack -G DEB).
#
# The programs find their shipped files relative to themselves
# (PREFIX/bin/korvelin reads PREFIX/share/korvelin/), so the folders here
# are fixed: any prefix and DESTDIR work, and a staged tree runs as it is.

set(KV_DATA_DIR share/korvelin)

install(TARGETS korvelin korvelin-cli RUNTIME DESTINATION bin)
install(FILES "${CMAKE_BINARY_DIR}/korvelin.hlp" "${CMAKE_BINARY_DIR}/korvelin-default.cfg"
        DESTINATION ${KV_DATA_DIR})

# Every manual page of man/, whoever wrote it, and the changelog: installed
# compressed as Debian wants them (gzip -9n: no name, no time stamp, so the
# same page gives the same bytes).
file(GLOB KV_MAN_PAGES CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/man/*.1")
set(KV_COMPRESSED)
foreach(src ${KV_MAN_PAGES} "${CMAKE_SOURCE_DIR}/packaging/changelog")
  get_filename_component(name "${src}" NAME)
  set(out "${CMAKE_BINARY_DIR}/compressed/${name}.gz")
  add_custom_command(OUTPUT "${out}"
    COMMAND ${CMAKE_COMMAND} -E copy "${src}" "${CMAKE_BINARY_DIR}/compressed/${name}"
    COMMAND gzip -9nf "${CMAKE_BINARY_DIR}/compressed/${name}"
    DEPENDS "${src}" VERBATIM)
  list(APPEND KV_COMPRESSED "${out}")
endforeach()
add_custom_target(korvelin_compressed_docs ALL DEPENDS ${KV_COMPRESSED})
list(FILTER KV_COMPRESSED EXCLUDE REGEX "/changelog\\.gz$")
install(FILES ${KV_COMPRESSED} DESTINATION share/man/man1)
install(FILES "${CMAKE_BINARY_DIR}/compressed/changelog.gz" DESTINATION share/doc/korvelin)

install(FILES "${CMAKE_SOURCE_DIR}/packaging/korvelin.desktop" DESTINATION share/applications)
install(FILES "${CMAKE_SOURCE_DIR}/packaging/org.korvelin.Korvelin.metainfo.xml" DESTINATION share/metainfo)
install(FILES "${CMAKE_SOURCE_DIR}/packaging/korvelin.svg" DESTINATION share/icons/hicolor/scalable/apps)
install(FILES "${CMAKE_SOURCE_DIR}/packaging/copyright" DESTINATION share/doc/korvelin)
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
# The address of whoever builds and answers for the package.
set(KORVELIN_PACKAGE_MAINTAINER "The Korvelin developers <korvelin@example.org>" CACHE STRING
    "Maintainer of the Debian package, with an address")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KORVELIN_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The window's VGA shapes come from the console fonts; the libraries from
# what the programs are linked with, through dpkg-shlibdeps where it is
# (dpkg-dev), else by hand. korvelin links SDL, X11 and libsndfile, which
# korvelin-cli opens at run time (dlopen), so dpkg-shlibdeps finds them all:
# naming one by hand too would list it twice.
set(KV_DEB_RUNTIME "libsdl2-2.0-0, libx11-6, libsndfile1, libsoxr0, zlib1g, libstdc++6, libgcc-s1, libc6")
find_program(KV_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(KV_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "console-setup-linux")
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${KV_DEB_RUNTIME}, console-setup-linux")
endif()

include(CPack)
