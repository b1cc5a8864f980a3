# Read by cpack once per generator. For the Debian package it adds to Depends
# what the carried libraries need beyond the program's own dependencies, which
# shlibdeps finds by itself; entries the program already has are left out so
# that no package is named twice.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
include(${CPACK_VELMORA_FILES})

# Runs dpkg-shlibdeps on the given files; the result is a list of entries such
# as "libflac12 (>= 1.3.0)".
function(read_shlib_depends result)
  # dpkg-shlibdeps insists on a source package around the files it reads.
  set(work ${CPACK_PACKAGE_DIRECTORY}/_CPack_Packages/depends)
  file(MAKE_DIRECTORY ${work}/debian)
  file(TOUCH ${work}/debian/control)
  list(GET CARRIED_LIBRARIES 0 core_library)
  get_filename_component(core_folder ${core_library} DIRECTORY)
  execute_process(COMMAND dpkg-shlibdeps -O -l${core_folder} ${ARGN}
    WORKING_DIRECTORY ${work}
    OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "dpkg-shlibdeps failed on ${ARGN}:\n${errors}")
  endif()
  string(REGEX REPLACE "^shlibs:Depends=" "" output "${output}")
  string(STRIP "${output}" output)
  string(REPLACE ", " ";" output "${output}")
  set(${result} "${output}" PARENT_SCOPE)
endfunction()

read_shlib_depends(program_depends ${PACKAGED_PROGRAM})
read_shlib_depends(all_depends ${PACKAGED_PROGRAM} ${CARRIED_LIBRARIES})
# An entry of the whole set that differs from the program's own is either a
# new package or a higher version than the program alone asks for.
if(program_depends)
  list(REMOVE_ITEM all_depends ${program_depends})
endif()
list(JOIN all_depends ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
message(STATUS "velmora: Depends of the carried libraries: ${CPACK_DEBIAN_PACKAGE_DEPENDS}")
