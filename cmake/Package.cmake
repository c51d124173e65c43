# Debian package through CPack: `cpack -G DEB` in the build tree (scripts/package.sh).
#
# The desktop, MIME, icon and man databases are refreshed by the file triggers that
# desktop-file-utils, shared-mime-info, hicolor-icon-theme and man-db declare on their folders,
# so the package carries no maintainer scripts of its own.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarvik)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Tarvik")
set(CPACK_PACKAGE_CONTACT "Tarvik maintainers <maintainers@tarvik.invalid>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://tarvik.invalid/")
# Qt loads its platform and SVG icon plugins at run time, and the players open libasound only
# when they play, so shlibdeps cannot see them; without them the window cannot open on X11 or
# Wayland, shows no icons, or nothing plays.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, libqt6svg6, libasound2")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "player for MPEG audio files and playlists")
set(CPACK_PACKAGE_DESCRIPTION "Tarvik plays MPEG-1 Layer I, II and III and MPEG-2 LSF audio files with its
own decoder, from one small window with a playlist (.mpl files, repeat and
shuffle modes), a 16-band equalizer with presets by genre and ID3v1 tag
editing. Media keys and the desktop's sound panel control it through MPRIS.

The package also holds tarvik-decode, which decodes a file to WAVE or raw
PCM, prints its stream information or plays it from a terminal.")
include(CPack)
