# Read by cpack before it builds the packages (CPACK_PROJECT_CONFIG_FILE):
# libportico1's Depends, worked out by dpkg-shlibdeps from the shared library
# as built (PORTICO_SHARED_LIBRARY), as CPack does for the other packages,
# and added to any dependency declared by hand.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
# dpkg-shlibdeps runs in a source package's folder (debian/control must be
# there, even empty) on binaries laid out in their package's tree (a folder
# below debian/ with a DEBIAN folder), the library where it is installed.
file(REMOVE_RECURSE "${PORTICO_SHLIBDEPS_FOLDER}")
set(tree "${PORTICO_SHLIBDEPS_FOLDER}/debian/library")
file(MAKE_DIRECTORY "${tree}/DEBIAN")
file(WRITE "${PORTICO_SHLIBDEPS_FOLDER}/debian/control" "")
file(COPY "${PORTICO_SHARED_LIBRARY}" DESTINATION "${tree}/${PORTICO_LIBDIR}")
get_filename_component(library "${PORTICO_SHARED_LIBRARY}" NAME)
execute_process(COMMAND dpkg-shlibdeps -O "debian/library/${PORTICO_LIBDIR}/${library}"
                WORKING_DIRECTORY "${PORTICO_SHLIBDEPS_FOLDER}"
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT status EQUAL 0 OR NOT output MATCHES "shlibs:Depends=([^\n]+)")
  message(FATAL_ERROR "dpkg-shlibdeps found no dependencies of ${PORTICO_SHARED_LIBRARY} "
                      "(exit status ${status}):\n${output}${errors}")
endif()
if(errors)
  message(WARNING "dpkg-shlibdeps, on ${PORTICO_SHARED_LIBRARY}:\n${errors}")
endif()
if(CPACK_DEBIAN_LIBRARY_PACKAGE_DEPENDS)
  string(APPEND CPACK_DEBIAN_LIBRARY_PACKAGE_DEPENDS ", ${CMAKE_MATCH_1}")
else()
  set(CPACK_DEBIAN_LIBRARY_PACKAGE_DEPENDS "${CMAKE_MATCH_1}")
endif()
