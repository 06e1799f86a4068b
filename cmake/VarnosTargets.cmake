# Helpers that keep target definitions short and uniform.

# varnos_glob_sources(<out-var> <dir>...): every C/C++ source below the folders.
function(varnos_glob_sources out)
  set(files)
  foreach(dir ${ARGN})
    file(GLOB_RECURSE found CONFIGURE_DEPENDS
      ${dir}/*.cpp ${dir}/*.cc ${dir}/*.c)
    list(APPEND files ${found})
  endforeach()
  set(${out} ${files} PARENT_SCOPE)
endfunction()

# varnos_add_gtest(<name> LABEL <label> SOURCES <src>... [LIBS <lib>...] [SERIAL] [LOCKS <resource>])
# One test program; every test case becomes a ctest test with the label.
# SERIAL: the program's tests load the machine; they run alone (RUN_SERIAL).
# LOCKS: a resource its tests hold while they run (RESOURCE_LOCK), none beside another holder.
function(varnos_add_gtest name)
  cmake_parse_arguments(T "SERIAL" "LABEL;LOCKS" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE varnos_test_support ${T_LIBS} GTest::gmock)
  # Symbol names in backtraces need the program's own symbols exported.
  set_target_properties(${name} PROPERTIES ENABLE_EXPORTS ON)
  # Each test program links the whole core: its debug sections would take about 80 MB a
  # program and some GB a build tree. Symbols stay (backtraces); VARNOS_TEST_DEBUG_INFO=ON
  # keeps everything for a debugger.
  if(NOT VARNOS_TEST_DEBUG_INFO)
    target_link_options(${name} PRIVATE -Wl,--strip-debug)
  endif()
  set(props LABELS ${T_LABEL})
  if(T_SERIAL)
    list(APPEND props RUN_SERIAL TRUE)
  endif()
  if(T_LOCKS)
    list(APPEND props RESOURCE_LOCK ${T_LOCKS})
  endif()
  gtest_discover_tests(${name}
    PROPERTIES ${props}
    DISCOVERY_TIMEOUT 60
    TEST_PREFIX "${VARNOS_AXES}.")
endfunction()
