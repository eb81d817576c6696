# Installation and the Debian packages, made with CPack from a configured build folder:
#   kivo         the client: the program, its desktop entry, icon, AppStream data, manual and man page;
#   kivo-server  the application server, kivo-admin and kivo-tool, their man pages, the systemd service
#                and its configuration in /etc/kivo.
# (cd build/release && cpack) writes both into build/release/packages; scripts/package-check.sh checks them.
include(GNUInstallDirs)

set(KIVO_PACKAGING_DIR "${CMAKE_SOURCE_DIR}/packaging")
# The packages install below /usr; the configuration and the service go where Debian 12 keeps them.
set(KIVO_PACKAGE_PREFIX "/usr")
set(KIVO_INSTALL_SYSCONFDIR "/etc" CACHE PATH "Where the server's configuration folder kivo/ is installed")
set(KIVO_INSTALL_UNITDIR "/lib/systemd/system" CACHE PATH "Where the server's systemd unit is installed")
# The user manual (HTML, one folder per language), read by the program's help window.
set(KIVO_MANUAL_INSTALL_DIR "${CMAKE_INSTALL_DATADIR}/kivo/manual")
set(KIVO_MANUAL_DIR "${KIVO_PACKAGE_PREFIX}/${KIVO_MANUAL_INSTALL_DIR}")
set(KIVO_APP_ID "de.kivo.Kivo")

# The day of the last commit stands for the release date in the man pages and the AppStream data.
execute_process(COMMAND git log -1 --format=%cs
                WORKING_DIRECTORY "${CMAKE_SOURCE_DIR}"
                OUTPUT_VARIABLE KIVO_RELEASE_DATE OUTPUT_STRIP_TRAILING_WHITESPACE
                ERROR_QUIET RESULT_VARIABLE gitResult)
if(NOT gitResult EQUAL 0 OR NOT KIVO_RELEASE_DATE MATCHES "^[0-9]+-[0-9]+-[0-9]+$")
    string(TIMESTAMP KIVO_RELEASE_DATE "%Y-%m-%d" UTC)
endif()

# Man pages: filled in with the version, then compressed as Debian keeps them.
find_program(KIVO_GZIP gzip REQUIRED)
set(manPages kivo.1 kivo-server.8 kivo-admin.1 kivo-tool.1)
set(manOutputs)
foreach(page IN LISTS manPages)
    configure_file("${KIVO_PACKAGING_DIR}/man/${page}.in" "${CMAKE_BINARY_DIR}/packaging/man/${page}" @ONLY)
    add_custom_command(OUTPUT "${CMAKE_BINARY_DIR}/packaging/man/${page}.gz"
                       COMMAND "${KIVO_GZIP}" -9 -n -f -k "${page}"
                       DEPENDS "${CMAKE_BINARY_DIR}/packaging/man/${page}"
                       WORKING_DIRECTORY "${CMAKE_BINARY_DIR}/packaging/man"
                       COMMENT "Compressing the man page ${page}" VERBATIM)
    list(APPEND manOutputs "${CMAKE_BINARY_DIR}/packaging/man/${page}.gz")
endforeach()
add_custom_target(kivo-manpages ALL DEPENDS ${manOutputs})
configure_file("${KIVO_PACKAGING_DIR}/client/${KIVO_APP_ID}.metainfo.xml.in"
               "${CMAKE_BINARY_DIR}/packaging/${KIVO_APP_ID}.metainfo.xml" @ONLY)

# The client.
install(TARGETS kivo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT client)
install(FILES "${KIVO_PACKAGING_DIR}/client/${KIVO_APP_ID}.desktop"
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT client)
install(FILES "${KIVO_PACKAGING_DIR}/client/kivo.svg"
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT client)
install(FILES "${CMAKE_BINARY_DIR}/packaging/${KIVO_APP_ID}.metainfo.xml"
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT client)
install(FILES "${CMAKE_BINARY_DIR}/packaging/man/kivo.1.gz"
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT client)
install(DIRECTORY "${CMAKE_SOURCE_DIR}/docs/manual/" DESTINATION ${KIVO_MANUAL_INSTALL_DIR}
        COMPONENT client OPTIONAL PATTERN ".*" EXCLUDE)

# The server, its administration and the file tool.
install(TARGETS kivo-server kivo-admin kivo-tool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT server)
install(FILES "${CMAKE_BINARY_DIR}/packaging/man/kivo-admin.1.gz" "${CMAKE_BINARY_DIR}/packaging/man/kivo-tool.1.gz"
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT server)
install(FILES "${CMAKE_BINARY_DIR}/packaging/man/kivo-server.8.gz"
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man8 COMPONENT server)
install(FILES "${KIVO_PACKAGING_DIR}/server/kivo-server.service"
        DESTINATION "${KIVO_INSTALL_UNITDIR}" COMPONENT server)
install(FILES "${KIVO_PACKAGING_DIR}/server/kivo-server.conf"
        DESTINATION "${KIVO_INSTALL_SYSCONFDIR}/kivo" COMPONENT server)

# CPack: one Debian package per component.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kivo)
set(CPACK_PACKAGE_VENDOR "KIVO! team")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "KIVO! team <kivo@localhost>" CACHE STRING "The packages' maintainer")
set(CPACK_PACKAGE_DIRECTORY "${CMAKE_BINARY_DIR}/packages")
set(CPACK_PACKAGING_INSTALL_PREFIX "${KIVO_PACKAGE_PREFIX}")
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL client server)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Library dependencies come from dpkg-shlibdeps (dpkg-dev).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_CLIENT_PACKAGE_NAME kivo)
set(CPACK_DEBIAN_CLIENT_PACKAGE_SECTION misc)
# Loaded at run time, so not found by dpkg-shlibdeps: the icon theme the program falls back to, the SVG
# support its icons need, and Qt's own translations of its dialogs.
set(CPACK_DEBIAN_CLIENT_PACKAGE_DEPENDS "breeze-icon-theme, libqt6svg6")
set(CPACK_DEBIAN_CLIENT_PACKAGE_RECOMMENDS "qt6-translations-l10n, qt6-wayland")
set(CPACK_DEBIAN_CLIENT_PACKAGE_SUGGESTS "gnome-keyring, kivo-server")
set(CPACK_DEBIAN_CLIENT_DESCRIPTION
    "KIVO! team client: structured knowledge management
A desktop program that keeps knowledge in catalogues: a tree of categories,
records with rich-text memos, statuses and due dates, and file, web and mail
attachments linked to the records. The catalogues live on a KIVO! application
server (package kivo-server) and are shared by the team; the client keeps a
cache and goes on working offline when the server cannot be reached.")

set(CPACK_DEBIAN_SERVER_PACKAGE_NAME kivo-server)
set(CPACK_DEBIAN_SERVER_PACKAGE_SECTION net)
set(CPACK_DEBIAN_SERVER_PACKAGE_DEPENDS "adduser, init-system-helpers")
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_EXTRA
    "${KIVO_PACKAGING_DIR}/server/conffiles"
    "${KIVO_PACKAGING_DIR}/server/postinst"
    "${KIVO_PACKAGING_DIR}/server/prerm"
    "${KIVO_PACKAGING_DIR}/server/postrm")
set(CPACK_DEBIAN_SERVER_DESCRIPTION
    "KIVO! application server, its administration and file tools
The server through which the KIVO! team clients share their catalogues: one
SQLite database served over HTTP and TCP, optionally with TLS, with users,
rights and a record log. It runs as the systemd service kivo-server under its
own system user; the settings are in /etc/kivo/kivo-server.conf.

Also kivo-admin, which manages the server's database (users, passwords,
rights, catalogues, backups), and kivo-tool, which reads the program's file
formats (memos, RTF, table packets, the cache, private catalogue files).")

include(CPack)
