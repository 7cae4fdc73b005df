# Helpers shared by every module: warning flags and one library target per module.

function(vireola_warnings target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4 /permissive-)
  else()
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow
      -Wnon-virtual-dtor -Wold-style-cast -Wcast-align -Woverloaded-virtual
      -Wnull-dereference -Wdouble-promotion -Wformat=2 -Wimplicit-fallthrough)
  endif()
endfunction()

# vireola_module(name SOURCES ... [PUBLIC_DEPS ...] [PRIVATE_DEPS ...])
# Creates the static library vireola_<name> (alias vireola::<name>); headers are included
# as "<module>/<file>.h" from src/.
function(vireola_module name)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC_DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(vireola_${name} STATIC ${ARG_SOURCES})
  add_library(vireola::${name} ALIAS vireola_${name})
  target_include_directories(vireola_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(vireola_${name} PUBLIC ${ARG_PUBLIC_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  vireola_warnings(vireola_${name})
endfunction()
