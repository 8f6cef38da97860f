# What `cmake --install` puts where (GNU layout) and the Debian package of `cpack -G DEB`.
#   bin/corvana
#   share/corvana/                      start page, help and their images
#   share/applications/org.corvana.Corvana.desktop
#   share/mime/packages/org.corvana.Corvana.xml
#   share/metainfo/org.corvana.Corvana.metainfo.xml
#   share/icons/hicolor/{scalable,NxN}/apps/org.corvana.Corvana.{svg,png}
#   share/man/man1/corvana.1            written from the key table by tools/manpage
#   share/doc/corvana/LICENSE
include(GNUInstallDirs)
# The documentation folder is named after the package (Debian looks for its copyright there).
set(CORVANA_DOC_DIR "${CMAKE_INSTALL_DATAROOTDIR}/doc/corvana")

set(CORVANA_APP_ID "org.corvana.Corvana")
set(CORVANA_PAGES_INSTALL_DIR "${CMAKE_INSTALL_DATADIR}/corvana")

# The installed program finds its pages relative to its own folder, so the install can move.
file(RELATIVE_PATH _pages_from_bin "${CMAKE_INSTALL_FULL_BINDIR}"
     "${CMAKE_INSTALL_FULL_DATADIR}/corvana")
target_compile_definitions(corvana_shell PRIVATE CORVANA_PAGES_FROM_BINARY="${_pages_from_bin}")

install(TARGETS corvana RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
install(DIRECTORY "${CMAKE_SOURCE_DIR}/data/htdocs/" DESTINATION "${CORVANA_PAGES_INSTALL_DIR}")
install(FILES "${CMAKE_SOURCE_DIR}/data/${CORVANA_APP_ID}.desktop"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
install(FILES "${CMAKE_SOURCE_DIR}/data/${CORVANA_APP_ID}.xml"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/mime/packages")
install(FILES "${CMAKE_SOURCE_DIR}/data/${CORVANA_APP_ID}.metainfo.xml"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")
install(FILES "${CMAKE_SOURCE_DIR}/data/icons/${CORVANA_APP_ID}.svg"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps")
# The PNG sizes are rendered from the SVG drawing (rsvg-convert -w N -h N) and kept in data/icons.
foreach(size 16 22 24 32 48 64 128 256)
  install(FILES "${CMAKE_SOURCE_DIR}/data/icons/${CORVANA_APP_ID}-${size}.png"
          DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps"
          RENAME "${CORVANA_APP_ID}.png")
endforeach()
install(FILES "${CMAKE_BINARY_DIR}/corvana.1" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
install(FILES "${CMAKE_SOURCE_DIR}/LICENSE" DESTINATION "${CORVANA_DOC_DIR}")
install(FILES "${CMAKE_SOURCE_DIR}/LICENSE" DESTINATION "${CORVANA_DOC_DIR}" RENAME copyright)

# cpack -G DEB: a package for Debian 12 whose library dependencies dpkg-shlibdeps finds; the
# Qt plugins the windows load at run time are named here, as nothing links them.
set(CPACK_PACKAGE_NAME "corvana")
set(CPACK_PACKAGE_VENDOR "The Corvana developers")
set(CPACK_PACKAGE_CONTACT "The Corvana developers <developers@corvana.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Browse, archive and rescue the mail of Outlook Express stores")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "Corvana reads the .dbx message stores of Outlook Express without ever writing to them, "
  "shows their folders and messages, archives them as mail files, web pages or attachments "
  "with an HTML index, keeps a contact database and recovers the messages of damaged stores. "
  "Identities are read from a Windows backup's NTUSER.DAT.")
set(CPACK_RESOURCE_FILE_LICENSE "${CMAKE_SOURCE_DIR}/LICENSE")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME "DEB-DEFAULT")
set(CPACK_DEBIAN_PACKAGE_SECTION "mail")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://corvana.org/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, qt6-image-formats-plugins, shared-mime-info")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "desktop-file-utils, hicolor-icon-theme")
include(CPack)

# The windows' library, which the program loads when it opens a window, in a folder of its own
# under the library folder; the program finds it relative to its own folder.
if(TARGET corvana_windows)
  install(TARGETS corvana_windows LIBRARY DESTINATION "${CMAKE_INSTALL_LIBDIR}/corvana")
  file(RELATIVE_PATH _windows_from_bin "${CMAKE_INSTALL_FULL_BINDIR}"
       "${CMAKE_INSTALL_FULL_LIBDIR}/corvana")
  target_compile_definitions(corvana PRIVATE CORVANA_WINDOWS_FROM_BINARY="${_windows_from_bin}")
endif()
