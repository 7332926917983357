# Read by CPack while it builds the Debian package: the packages of the files the program opens while it
# runs (CPACK_KAVRILUNE_OPENED_AT_RUN_TIME) join the dependencies, each at least at the upstream version
# the program was built against.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
set(opened_packages)
foreach(file IN LISTS CPACK_KAVRILUNE_OPENED_AT_RUN_TIME)
  execute_process(COMMAND dpkg-query --search ${file} OUTPUT_VARIABLE owner RESULT_VARIABLE failed
    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  # "libmp3lame0:amd64: /usr/lib/x86_64-linux-gnu/libmp3lame.so.0"
  string(REGEX MATCH "^[^:,]+" package "${owner}")
  if(failed OR NOT package)
    message(FATAL_ERROR "No installed package holds ${file}, which the program opens while it runs.")
  endif()
  execute_process(COMMAND dpkg-query --show "--showformat=\${Version}" ${package} OUTPUT_VARIABLE version
    OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  # The upstream version: without the Debian revision.
  string(REGEX REPLACE "-[^-]*$" "" version "${version}")
  list(APPEND opened_packages "${package} (>= ${version})")
endforeach()
list(REMOVE_DUPLICATES opened_packages)
list(JOIN opened_packages ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
