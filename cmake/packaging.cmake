# Debian package: `cpack -G DEB` in the build folder writes
# velmora_<version>_amd64.deb with what `cmake --install` installs, under /usr.

include(GNUInstallDirs)
install(FILES ${PROJECT_SOURCE_DIR}/app/velmora.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
# The program carries the fonts inside itself; their licenses ask that their
# texts go with every copy.
install(FILES
  ${PROJECT_SOURCE_DIR}/assets/fonts/README
  ${PROJECT_SOURCE_DIR}/assets/fonts/DancingScript-OFL.txt
  ${PROJECT_SOURCE_DIR}/assets/fonts/DejaVu-LICENSE.txt
  ${PROJECT_SOURCE_DIR}/assets/fonts/OpenSans-Apache-2.0.txt
  DESTINATION ${CMAKE_INSTALL_DOCDIR}/fonts)

# A placeholder that Debian's tools accept: whoever builds a package to give
# away sets their own with -DCPACK_PACKAGE_CONTACT="Name <mail>".
if(NOT CPACK_PACKAGE_CONTACT)
  set(CPACK_PACKAGE_CONTACT "The Velmora developers <velmora@example.org>")
endif()

# The manual page, the changelog and the copyright, the first two compressed as
# Debian wants them: at the highest level, without the name and time of the
# file, so that the same sources give the same bytes.
find_program(GZIP_PROGRAM gzip REQUIRED)
set(doc_dir ${PROJECT_BINARY_DIR}/doc)
configure_file(${PROJECT_SOURCE_DIR}/packaging/velmora.1.in ${doc_dir}/source/velmora.1 @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${doc_dir}/source/changelog @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/packaging/copyright.in ${doc_dir}/copyright @ONLY)
set(compressed_docs)
foreach(name velmora.1 changelog)
  add_custom_command(OUTPUT ${doc_dir}/${name}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${doc_dir}/source/${name} ${doc_dir}/${name}
    COMMAND ${GZIP_PROGRAM} -9nf ${doc_dir}/${name}
    DEPENDS ${doc_dir}/source/${name} VERBATIM)
  list(APPEND compressed_docs ${doc_dir}/${name}.gz)
endforeach()
add_custom_target(velmora_docs ALL DEPENDS ${compressed_docs})
install(FILES ${doc_dir}/velmora.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# A package made by its own developers is native: its one changelog is the
# Debian one, named changelog.gz.
install(FILES ${doc_dir}/changelog.gz ${doc_dir}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_PACKAGE_NAME velmora)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Velmora developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "bit-perfect player for lossless music")
set(CPACK_PACKAGE_DESCRIPTION
"Velmora plays WAV, AIFF, FLAC, ALAC (M4A) files and CUE sheets bit-perfectly
and gaplessly from two playlists that share one sample rate, sending the
samples untouched to an ALSA device at the playlist's rate. Its face is a
turntable with the playlist written over the record.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

# The program writes its four libraries out of itself and loads them at run
# time, so the libraries they need (libFLAC, libsndfile, ALSA, ...) are not
# among the program's own and shlibdeps, which reads only the files in the
# package, misses them. They are taken from the built libraries by
# dpkg-shlibdeps when cpack runs (package_depends.cmake), which keeps the
# package names and versions those of the machine that builds it.
file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/package_files.cmake CONTENT
"set(PACKAGED_PROGRAM \"$<TARGET_FILE:velmora>\")
set(CARRIED_LIBRARIES \"$<TARGET_FILE:orva>;$<TARGET_FILE:tesk>;$<TARGET_FILE:pymo>;$<TARGET_FILE:ulda>\")
")
set(CPACK_VELMORA_FILES ${PROJECT_BINARY_DIR}/package_files.cmake)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/package_depends.cmake)

include(CPack)
