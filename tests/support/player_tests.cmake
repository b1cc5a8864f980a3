# One test program per *_test.cpp of the calling folder, each linked with the
# player and told where this build's libraries are (tests/support/player_fixture.h).
function(velmora_add_player_tests)
  file(GLOB sources ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  foreach(source ${sources})
    get_filename_component(name ${source} NAME_WE)
    add_executable(${name} ${source})
    target_link_libraries(${name} PRIVATE velmora_app GTest::gtest_main)
    target_compile_definitions(${name} PRIVATE
      VELMORA_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
      VELMORA_ORVA="$<TARGET_FILE:orva>" VELMORA_TESK="$<TARGET_FILE:tesk>"
      VELMORA_PYMO="$<TARGET_FILE:pymo>" VELMORA_ULDA="$<TARGET_FILE:ulda>")
    add_dependencies(${name} orva tesk pymo ulda)
    # The font system keeps its caches until the process ends.
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES
      ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/startup/lsan.supp")
  endforeach()
endfunction()
