# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian package of the program: `cpack -G DEB` in the build folder (tools/parvanel.sh package)
# makes parvanel_<version>_<arch>.deb from the install rules, with the shared-library
# dependencies computed by dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME parvanel)
set(CPACK_PACKAGE_VENDOR "Parvanel developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_HOMEPAGE_URL https://parvanel.example.org)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "new-file monitor, clipboard helper and quick-access folders")
# The long description, in lines that fit the 80 columns of the package tools.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Parvanel is a small resident desktop utility for X11 with a Chinese
interface. It lives in one window and a tray icon. It lists every new file
with a watched extension that appears in the watched folders and can
announce it in a small fading notice with links that open the file or its
folder. It keeps the text last copied to the clipboard at hand for web
searches, translation and a local file search, and Ctrl+Caps Lock copies the
selection of the program in front and brings the window forward. A grid of
18 buttons opens favourite folders. It can start at logon and start hidden;
its settings live in ~/.config/parvanel/.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Parvanel developers <maintainers@parvanel.example.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Files, folders and web pages are opened through xdg-open; the library dependencies are added to it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS xdg-utils)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Folders the package creates: the usual 0755, whatever the umask of the build.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                                WORLD_READ WORLD_EXECUTE)
include(CPack)
