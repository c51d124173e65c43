# Install layout for a freedesktop system: programs, desktop entry, icon, the playlist MIME
# type, AppStream metainfo, man pages and the Debian doc files.
#
# The desktop entry and the MIME package in packaging/ are the same files the per-user
# file-type registration writes, so the application id, icon name and playlist type are read
# from them here rather than repeated.
include(GNUInstallDirs)

file(GLOB _tarvik_desktop ${PROJECT_SOURCE_DIR}/packaging/*.desktop)
file(GLOB _xml ${PROJECT_SOURCE_DIR}/packaging/*.xml)
set(_tarvik_mime)
foreach(_f ${_xml})
  file(STRINGS ${_f} _is_mime REGEX "<mime-info")
  if(_is_mime)
    list(APPEND _tarvik_mime ${_f})
  endif()
endforeach()
list(LENGTH _tarvik_desktop _n_desktop)
list(LENGTH _tarvik_mime _n_mime)
if(_n_desktop GREATER 1 OR _n_mime GREATER 1)
  message(FATAL_ERROR "packaging/ must hold one desktop entry and one shared-mime-info package, "
                      "found: ${_tarvik_desktop} ${_tarvik_mime}")
endif()
if(_n_desktop EQUAL 1 AND _n_mime EQUAL 1)
  get_filename_component(TARVIK_APP_ID ${_tarvik_desktop} NAME_WLE)
  file(STRINGS ${_tarvik_desktop} _icon_line REGEX "^Icon=")
  string(REGEX REPLACE "^Icon=" "" TARVIK_ICON_NAME "${_icon_line}")
  file(READ ${_tarvik_mime} _mime_xml)
  string(REGEX MATCH "<mime-type type=\"([^\"]+)\"" _ "${_mime_xml}")
  set(TARVIK_PLAYLIST_TYPE ${CMAKE_MATCH_1})
  if(NOT TARVIK_ICON_NAME OR NOT TARVIK_PLAYLIST_TYPE)
    message(FATAL_ERROR "packaging/: no Icon= in the desktop entry or no type in the MIME package")
  endif()
  set(TARVIK_PROGRAM_ICON "" CACHE FILEPATH "The scalable program icon (SVG) to install")
  if(NOT TARVIK_PROGRAM_ICON)
    file(GLOB_RECURSE _icon_candidates ${PROJECT_SOURCE_DIR}/packaging/${TARVIK_ICON_NAME}.svg
         ${PROJECT_SOURCE_DIR}/resources/${TARVIK_ICON_NAME}.svg)
    if(_icon_candidates)
      list(GET _icon_candidates 0 TARVIK_PROGRAM_ICON)
    endif()
  endif()
  if(NOT TARVIK_PROGRAM_ICON)
    message(FATAL_ERROR "No ${TARVIK_ICON_NAME}.svg in packaging/ or resources/")
  endif()
  set(TARVIK_DESKTOP_FILES ON)
else()
  message(STATUS "No desktop entry and MIME package in packaging/ yet: installing the programs only")
  set(TARVIK_DESKTOP_FILES OFF)
endif()

foreach(_program tarvik tarvik-decode)
  if(TARGET ${_program})
    install(TARGETS ${_program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

# The names module is private to the programs (they find it relative to themselves), so it
# lives in the package's own library folder, not on the linker's path.
if(TARGET tarvik_names_module)
  install(TARGETS tarvik_names_module LIBRARY DESTINATION ${TARVIK_NAMES_MODULE_DIR})
endif()

set(_gen ${PROJECT_BINARY_DIR}/packaging)
if(TARVIK_DESKTOP_FILES)
  install(FILES ${_tarvik_desktop} DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${_tarvik_mime} DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages)
  install(FILES ${TARVIK_PROGRAM_ICON}
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
          RENAME ${TARVIK_ICON_NAME}.svg)
  # AppStream wants a reverse-DNS component id; it names the desktop entry as its launchable.
  set(TARVIK_COMPONENT_ID org.tarvik.Tarvik)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/tarvik.metainfo.xml.in
                 ${_gen}/${TARVIK_COMPONENT_ID}.metainfo.xml @ONLY)
  install(FILES ${_gen}/${TARVIK_COMPONENT_ID}.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
endif()

# Man pages and the Debian changelog are installed compressed with gzip -9n (no name or time
# stamp), as Debian policy asks, so the package builds the same bytes every time.
set(_compressed)
foreach(_doc tarvik.1 tarvik-decode.1 changelog)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/${_doc} ${_gen}/${_doc} @ONLY)
  add_custom_command(OUTPUT ${_gen}/${_doc}.gz
                     COMMAND gzip -9nfk ${_gen}/${_doc}
                     DEPENDS ${_gen}/${_doc}
                     COMMENT "Compressing ${_doc}")
  list(APPEND _compressed ${_gen}/${_doc}.gz)
endforeach()
add_custom_target(tarvik_docs ALL DEPENDS ${_compressed})
install(FILES ${_gen}/tarvik.1.gz ${_gen}/tarvik-decode.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${_gen}/changelog.gz ${PROJECT_SOURCE_DIR}/packaging/copyright
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tarvik)
