# Installation in the usual layout under CMAKE_INSTALL_PREFIX, and a Debian package of it (cpack -G DEB).
# Every destination is relative, so DESTDIR and the package's /usr prefix both work and nothing
# lands outside the prefix. Only the two programs are installed: no libraries, tests or tools.
include(GNUInstallDirs)

# One id names the desktop entry, the metadata and the theme icon.
set(BRELVON_APP_ID org.brelvon.Brelvon)
set(BRELVON_DATA_DESTINATION ${CMAKE_INSTALL_DATADIR}/brelvon)
set(BRELVON_LINUX_DIR ${PROJECT_SOURCE_DIR}/resources/linux)

install(TARGETS brelvon-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${BRELVON_LINUX_DIR}/brelvon-cli.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${BRELVON_LINUX_DIR}/brelvon-cli.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME brelvon-cli)

if(TARGET brelvon)
  # The window looks for its data in ../share/brelvon from its own folder (ui/DialogTexts.h).
  if(NOT CMAKE_INSTALL_BINDIR STREQUAL "bin" OR NOT CMAKE_INSTALL_DATADIR STREQUAL "share")
    message(WARNING "brelvon finds its help pages and translations only in bin/../share/brelvon")
  endif()
  install(TARGETS brelvon RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  file(GLOB BRELVON_INSTALLED_HELP_PAGES ${PROJECT_SOURCE_DIR}/resources/Help/*.htm)
  install(FILES ${BRELVON_INSTALLED_HELP_PAGES} DESTINATION ${BRELVON_DATA_DESTINATION}/Help)
  # The .qm files that app/CMakeLists.txt has lrelease make, one per .ts source.
  file(GLOB BRELVON_INSTALLED_TS ${PROJECT_SOURCE_DIR}/resources/translations/brelvon_*.ts)
  foreach(ts ${BRELVON_INSTALLED_TS})
    get_filename_component(name ${ts} NAME_WE)
    install(FILES ${CMAKE_BINARY_DIR}/app/translations/${name}.qm DESTINATION ${BRELVON_DATA_DESTINATION}/translations)
  endforeach()

  set(artwork ${CMAKE_BINARY_DIR}/app/artwork)
  foreach(size 16 32 48 64 128 256)
    install(FILES ${artwork}/icon-${size}.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
            RENAME ${BRELVON_APP_ID}.png)
  endforeach()
  install(FILES ${artwork}/icon.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
          RENAME ${BRELVON_APP_ID}.svg)
  install(FILES ${BRELVON_LINUX_DIR}/${BRELVON_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${BRELVON_LINUX_DIR}/${BRELVON_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  install(FILES ${BRELVON_LINUX_DIR}/brelvon.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

# The Debian package: cpack -G DEB in the build folder. dpkg-shlibdeps works out Depends from
# the libraries the two programs link.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME brelvon)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Brelvon developers")
set(CPACK_PACKAGE_CONTACT "Brelvon developers <dev@brelvon.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "make one looping animated GIF from still images")
set(CPACK_PACKAGE_DESCRIPTION
    "Brelvon turns an ordered list of still images (BMP, JPEG, GIF, TIFF, PNG) into one looping
animated GIF. Every frame is resized to one output size and gets its own palette of up to 256
colours, mapped with error diffusion. The package holds the Qt window (brelvon) and its
command-line companion (brelvon-cli), which writes the same bytes.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://brelvon.org/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The window reads TIFF thumbnails and previews through Qt's image plugins, which no binary links,
# and takes the texts of Qt's own dialogs in Chinese from its translations.
if(TARGET brelvon)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-image-formats-plugins, qt6-translations-l10n")
endif()
# Video clips are decoded by the ffmpeg and ffprobe programs, run as child processes; without them
# everything but clips works, and a clip gets a message naming this package.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "ffmpeg")
set(CPACK_STRIP_FILES ON)
include(CPack)

# The installed tree and the package, checked from the outside. Only in the normal build: the
# sanitizer build checks the same programs' code, and packaging it would prove nothing more.
if(BRELVON_BUILD_TESTS AND TARGET brelvon AND NOT BRELVON_SANITIZE)
  add_test(NAME install_tree
           COMMAND bash ${PROJECT_SOURCE_DIR}/tests/install/test_install.sh ${CMAKE_BINARY_DIR} ${PROJECT_SOURCE_DIR}
                   ${PROJECT_VERSION})
  add_test(NAME debian_package COMMAND bash ${PROJECT_SOURCE_DIR}/tests/install/test_deb.sh ${CMAKE_BINARY_DIR})
  set_tests_properties(install_tree debian_package PROPERTIES TIMEOUT 300)
endif()
