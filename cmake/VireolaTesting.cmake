# Test helpers. GoogleTest comes from the system package; in the Windows cross build it is
# compiled from the sources Debian ships in /usr/src/googletest.
if(VIREOLA_WINDOWS_CHECKS)
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  set(VIREOLA_GTEST_LIBS GTest::gtest GTest::gmock GTest::gtest_main)
else()
  find_package(GTest REQUIRED)
  set(VIREOLA_GTEST_LIBS GTest::gtest GTest::gmock GTest::gtest_main)
  include(GoogleTest)
endif()

# vireola_test(name SOURCES ... LIBS ... [LABELS ...] [GUI_MAIN] [THREADS])
# GUI_MAIN: the shared test main of tests/support (a QApplication on the offscreen platform,
# the C locale, Qt's test paths) instead of GoogleTest's own.
# LABELS: CTest labels of every test of the executable; "integration" (whole runs against the
# simulated editor) also puts it in the target integration_tests, which the optimised build
# (build preset integration) builds and runs.
# THREADS: the tests share data between threads; they belong to the target threaded_tests,
# which the ThreadSanitizer build (preset tsan) builds and runs. That build sets
# VIREOLA_THREADED_TESTS_ONLY, and the other test executables then register no tests.
function(vireola_test name)
  cmake_parse_arguments(ARG "GUI_MAIN;THREADS" "" "SOURCES;LIBS;LABELS" ${ARGN})
  if(ARG_THREADS)
    set_property(GLOBAL APPEND PROPERTY VIREOLA_THREADED_TESTS ${name})
  endif()
  if("integration" IN_LIST ARG_LABELS)
    set_property(GLOBAL APPEND PROPERTY VIREOLA_INTEGRATION_TESTS ${name})
  endif()
  add_executable(${name} ${ARG_SOURCES})
  if(ARG_GUI_MAIN)
    target_link_libraries(${name} PRIVATE vireola_gui_test_main)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} ${VIREOLA_GTEST_LIBS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  if(VIREOLA_THREADED_TESTS_ONLY AND NOT ARG_THREADS)
    return()
  elseif(VIREOLA_WINDOWS_CHECKS)
    if(MINGW)
      target_link_options(${name} PRIVATE -static -static-libgcc -static-libstdc++)
    endif()
    # One test per executable: discovery would start Wine once per test case.
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES LABELS "windows;${ARG_LABELS}" TIMEOUT 600)
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_LIST ${name}_TESTS
      PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
    # The labels are set once the tests are known: a list of them does not survive the
    # discovery script's PROPERTIES.
    set(labels_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake)
    file(WRITE ${labels_file}
      "foreach(t IN LISTS ${name}_TESTS)\n"
      "  set_tests_properties(\"\${t}\" PROPERTIES LABELS \"${ARG_LABELS}\")\n"
      "endforeach()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${labels_file})
  endif()
endfunction()
