# The Debian package, made by "cpack" in the build folder:
# quorvane_<version>_amd64.deb.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvane)
set(CPACK_PACKAGE_VENDOR "${QUORVANE_DEVELOPER}")
set(CPACK_PACKAGE_CONTACT "${QUORVANE_DEVELOPER} <${QUORVANE_CONTACT}>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "move JPEG attachments between a folder and a practice database")
set(CPACK_PACKAGE_DESCRIPTION_FILE ${CMAKE_CURRENT_LIST_DIR}/package-description.txt)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/COPYING)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION database)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# None until the project has one of its own (share/CMakeLists.txt).
if(QUORVANE_HOMEPAGE)
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${QUORVANE_HOMEPAGE}")
endif()
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The client library is opened with dlopen(), which dpkg-shlibdeps cannot see.
set(CPACK_DEBIAN_PACKAGE_DEPENDS libfbclient2)
# A local database file is opened by the embedded engine, a plugin of the server
# package: the engines of the release that builds the package (both 3.0 and 4.0
# on Debian 13), from the list that the set-up installs.
execute_process(COMMAND ${PROJECT_SOURCE_DIR}/scripts/install-deps.sh --list engines
                OUTPUT_VARIABLE QUORVANE_ENGINES OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
string(REPLACE "\n" ", " CPACK_DEBIAN_PACKAGE_RECOMMENDS "${QUORVANE_ENGINES}")
# Make the watch service's user (share/systemd/quorvane.sysusers), restart its running instances
# after an upgrade, stop them on removal and remove what the package made on purge.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/postinst ${CMAKE_CURRENT_LIST_DIR}/prerm
                                       ${CMAKE_CURRENT_LIST_DIR}/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/CompressDocs.cmake)

include(CPack)
