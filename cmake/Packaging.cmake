# What a distribution's package of the program carries besides the program and its data: the AppStream
# data, the manual page, the copyright file and the changelog.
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
add_custom_target(package_files ALL DEPENDS ${compressed_files})
install(FILES ${KAVRILUNE_PACKAGE_FILES}/kavrilune.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/res/debian/copyright ${KAVRILUNE_PACKAGE_FILES}/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kavrilune)
