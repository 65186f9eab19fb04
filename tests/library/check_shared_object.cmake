# Checks that a built job library is fit for a host to load: it defines
# exactly its four exports, needs nothing beyond the C runtime and its maths,
# and runs no code when it is loaded.
#
#   cmake -DREADELF=<readelf> -DLIBRARY=<librowdecode.so> -DEXPORTS=<names> -P check_shared_object.cmake
#   cmake -DOBJDUMP=<objdump> -DLIBRARY=<rowdecode.dll> -DEXPORTS=<names> -P check_shared_object.cmake
#
# <names>: the export names, separated by "|" (cmake/exports.cmake reads
# them from the header).
#
# ELF (Linux): libc and libm (libmvec allowed), no INIT entries or
# constructor sections. PE (Windows): KERNEL32 and msvcrt only, no entry
# point, no TLS directory (its callbacks run at load) and no .CRT section
# (where static constructors would be listed).

string(REPLACE "|" ";" exports "${EXPORTS}")
list(SORT exports)
set(failures "")

function(readelf_output option out)
  execute_process(COMMAND "${READELF}" ${option} --wide "${LIBRARY}"
                  OUTPUT_VARIABLE text RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${READELF} ${option} ${LIBRARY} failed: ${rc}")
  endif()
  string(REPLACE "\n" ";" lines "${text}")
  set(${out} "${lines}" PARENT_SCOPE)
endfunction()

function(check_exports defined)
  list(SORT defined)
  if(NOT defined STREQUAL exports)
    set(failures "${failures};exports are [${defined}], expected [${exports}]" PARENT_SCOPE)
  endif()
endfunction()

function(report)
  list(FILTER failures EXCLUDE REGEX "^$")
  if(failures)
    list(JOIN failures "\n  " text)
    message(FATAL_ERROR "${LIBRARY}:\n  ${text}")
  endif()
  message(STATUS "${LIBRARY}: ${ARGN}")
endfunction()

if(OBJDUMP)
  execute_process(COMMAND "${OBJDUMP}" -p -h "${LIBRARY}" OUTPUT_VARIABLE text RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} -p -h ${LIBRARY} failed: ${rc}")
  endif()
  string(REPLACE "\n" ";" lines "${text}")
  set(defined "")
  set(in_names FALSE)
  foreach(line IN LISTS lines)
    if(line MATCHES "Ordinal/Name Pointer")
      set(in_names TRUE)
    elseif(in_names AND line MATCHES "^\t\\[ *[0-9]+\\] (.+)$")
      list(APPEND defined "${CMAKE_MATCH_1}")
    elseif(in_names)
      set(in_names FALSE)
    endif()
    if(line MATCHES "DLL Name: (.+)$" AND NOT CMAKE_MATCH_1 MATCHES "^(KERNEL32|msvcrt)\\.dll$")
      list(APPEND failures "imports ${CMAKE_MATCH_1}")
    elseif(line MATCHES "^AddressOfEntryPoint[ \t]+0*([1-9a-fA-F][0-9a-fA-F]*)$")
      list(APPEND failures "has an entry point at ${CMAKE_MATCH_1}")
    elseif(line MATCHES "^Entry 9 [0-9a-f]+ 0*([1-9a-f][0-9a-f]*) Thread Storage")
      list(APPEND failures "has a TLS directory")
    elseif(line MATCHES "^ +[0-9]+ (\\.CRT|\\.tls)")
      list(APPEND failures "has a ${CMAKE_MATCH_1} section")
    endif()
  endforeach()
  check_exports("${defined}")
  report("four exports, KERNEL32 and msvcrt only, no entry point, no load-time code")
  return()
endif()

# Defined dynamic symbols: the rows of the symbol table whose section index
# is not UND.
readelf_output(--dyn-syms symbol_lines)
set(defined "")
foreach(line IN LISTS symbol_lines)
  # Section symbols (some targets list those of .text and .bss) name no export.
  if(line MATCHES "^ *[0-9]+: [0-9a-f]+ +[0-9]+ +([A-Z_]+) +[A-Z_]+ +[A-Z_]+ +([A-Z0-9]+) +([^ @]+)")
    if(NOT CMAKE_MATCH_1 STREQUAL "SECTION" AND NOT CMAKE_MATCH_2 STREQUAL "UND")
      list(APPEND defined "${CMAKE_MATCH_3}")
    endif()
  endif()
endforeach()
check_exports("${defined}")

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

report("four exports, libc and libm only, no load-time code")
