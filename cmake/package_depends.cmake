# Read by cpack once per generator. For the Debian package it adds to Depends
# what the carried libraries need beyond the program's own dependencies, which
# shlibdeps finds by itself.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
include(${CPACK_VELMORA_FILES})

# dpkg-shlibdeps leaves out of a weaker field what a stronger one already
# implies: with the program's needs as Depends, the carried libraries' as
# Recommends, the second line holds just what the libraries add.
set(work ${CPACK_PACKAGE_DIRECTORY}/_CPack_Packages/depends)
# It insists on a source package around the files it reads.
file(MAKE_DIRECTORY ${work}/debian)
file(TOUCH ${work}/debian/control)
list(GET CARRIED_LIBRARIES 0 core_library)
get_filename_component(core_folder ${core_library} DIRECTORY)
execute_process(
  COMMAND dpkg-shlibdeps -O -l${core_folder}
    -dDepends ${PACKAGED_PROGRAM} -dRecommends ${CARRIED_LIBRARIES}
  WORKING_DIRECTORY ${work}
  OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "dpkg-shlibdeps failed:\n${errors}")
endif()
if(output MATCHES "shlibs:Recommends=([^\n]*)")
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${CMAKE_MATCH_1}")
endif()
message(STATUS "velmora: Depends of the carried libraries: ${CPACK_DEBIAN_PACKAGE_DEPENDS}")
