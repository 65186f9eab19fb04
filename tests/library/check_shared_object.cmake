# Checks that a built librowdecode.so is fit for a host to load: it defines
# exactly its four exports, needs nothing beyond libc and libm (libmvec
# allowed), and runs no code when it is loaded.
#
#   cmake -DREADELF=<readelf> -DLIBRARY=<librowdecode.so> -P check_shared_object.cmake

function(readelf_output option out)
  execute_process(COMMAND "${READELF}" ${option} --wide "${LIBRARY}"
                  OUTPUT_VARIABLE text RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${READELF} ${option} ${LIBRARY} failed: ${rc}")
  endif()
  string(REPLACE "\n" ";" lines "${text}")
  set(${out} "${lines}" PARENT_SCOPE)
endfunction()

set(failures "")

# Defined dynamic symbols: the rows of the symbol table whose section index
# is not UND.
readelf_output(--dyn-syms symbol_lines)
set(defined "")
foreach(line IN LISTS symbol_lines)
  if(line MATCHES "^ *[0-9]+: [0-9a-f]+ +[0-9]+ +[A-Z_]+ +[A-Z_]+ +[A-Z_]+ +([A-Z0-9]+) +([^ @]+)")
    if(NOT CMAKE_MATCH_1 STREQUAL "UND")
      list(APPEND defined "${CMAKE_MATCH_2}")
    endif()
  endif()
endforeach()
list(SORT defined)
set(exports "4B57F329150937D0;burst.initialize;burst.initialize.externals;burst.initialize.statics")
if(NOT defined STREQUAL exports)
  list(APPEND failures "defined dynamic symbols are [${defined}], expected [${exports}]")
endif()

# Dynamic section: what it needs, and no load-time entry points.
readelf_output(--dynamic dynamic_lines)
foreach(line IN LISTS dynamic_lines)
  if(line MATCHES "\\(NEEDED\\).*\\[(.*)\\]")
    if(NOT CMAKE_MATCH_1 MATCHES "^(libc\\.so\\.6|libm\\.so\\.6|libmvec\\.so\\.1)$")
      list(APPEND failures "needs ${CMAKE_MATCH_1}")
    endif()
  elseif(line MATCHES "\\((INIT|INIT_ARRAY|INIT_ARRAYSZ|PREINIT_ARRAY|PREINIT_ARRAYSZ)\\)")
    list(APPEND failures "has a dynamic ${CMAKE_MATCH_1} entry")
  endif()
endforeach()

# Sections that would hold constructors.
readelf_output(--section-headers section_lines)
foreach(line IN LISTS section_lines)
  if(line MATCHES "\\] +(\\.init|\\.init_array|\\.preinit_array|\\.ctors)[ .]")
    list(APPEND failures "has a ${CMAKE_MATCH_1} section")
  endif()
endforeach()

if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "${LIBRARY}:\n  ${text}")
endif()
message(STATUS "${LIBRARY}: four exports, libc and libm only, no load-time code")
