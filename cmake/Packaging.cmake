# What a distribution's package of the program carries besides the program and its data (the AppStream
# data, the manual page, the copyright file and the changelog), and `make package`: a Debian package
# built by CPack.
set(KAVRILUNE_PACKAGE_FILES ${PROJECT_BINARY_DIR}/package)

configure_file(${PROJECT_SOURCE_DIR}/res/${KAVRILUNE_APP_ID}.metainfo.xml.in
  ${KAVRILUNE_PACKAGE_FILES}/${KAVRILUNE_APP_ID}.metainfo.xml @ONLY)
install(FILES ${KAVRILUNE_PACKAGE_FILES}/${KAVRILUNE_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The changelog as Debian keeps it, dated as it wants.
execute_process(COMMAND date -u -R -d ${KAVRILUNE_RELEASE_DATE}
  OUTPUT_VARIABLE KAVRILUNE_RELEASE_TIME OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
configure_file(${PROJECT_SOURCE_DIR}/res/debian/changelog.in ${KAVRILUNE_PACKAGE_FILES}/changelog @ONLY)

# The manual page and the changelog compressed as Debian wants them: at most, and without a time stamp.
set(compressed_files)
foreach(file ${PROJECT_SOURCE_DIR}/docs/kavrilune.1 ${KAVRILUNE_PACKAGE_FILES}/changelog)
  get_filename_component(name ${file} NAME)
  set(compressed ${KAVRILUNE_PACKAGE_FILES}/${name}.gz)
  add_custom_command(OUTPUT ${compressed}
    COMMAND sh -c "gzip -9nc \"$1\" >\"$2\"" sh ${file} ${compressed}
    DEPENDS ${file} VERBATIM)
  list(APPEND compressed_files ${compressed})
endforeach()
add_custom_target(kavrilune_package_files ALL DEPENDS ${compressed_files})
install(FILES ${KAVRILUNE_PACKAGE_FILES}/kavrilune.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/res/debian/copyright ${KAVRILUNE_PACKAGE_FILES}/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kavrilune)

if(NOT PROJECT_IS_TOP_LEVEL)
  return()
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kavrilune)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "The Kavrilune developers <developers@kavrilune.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "internet radio player")
# Lines of the control file's description; CPack indents them.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "Kavrilune plays internet radio stations picked from a catalogue of thousands,"
  "narrowed by search words, country, genre and language, with favourites and"
  "stations of your own. It plays HTTP streams (MP3, AAC, Ogg, WMA and playlists)"
  "with crossfade, volume normalisation and equaliser presets, records them as"
  "received or re-encoded to MP3, lives in the notification area and answers the"
  "desktop's media keys and a command line.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://kavrilune.org/")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# What the program links comes from the libraries' own dependency data; what it opens while it runs is
# added by DebianPackage.cmake from the packages that hold these files on the building machine: the
# network, sound and decoding libraries (opened when first needed, kavrilune_runtime_library), the MP3
# encoder (by the name the encoder opens), Qt's Wayland platform plug-in and its SVG image plug-in (Qt
# loads every image plug-in it finds).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
find_library(KAVRILUNE_LAME_RUNTIME NAMES libmp3lame.so.0)
get_property(opened_libraries GLOBAL PROPERTY KAVRILUNE_OPENED_LIBRARIES)
set(qt_plugins ${QT6_INSTALL_PREFIX}/${QT6_INSTALL_PLUGINS})
set(CPACK_KAVRILUNE_OPENED_AT_RUN_TIME ${opened_libraries}
  ${KAVRILUNE_LAME_RUNTIME} ${qt_plugins}/platforms/libqwayland-generic.so ${qt_plugins}/imageformats/libqsvg.so)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/DebianPackage.cmake)
include(CPack)
