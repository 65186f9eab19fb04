# The exports of the job library, read from its header, where each is
# written once: the name that hosts look up, a macro ROWDECODE_EXPORT_<what>,
# and the C function of the library that it names, declared with
# ROWDECODE_SYMBOL(ROWDECODE_EXPORT_<what>). Sets, in the header's order of
# the declarations:
#   ROWDECODE_EXPORT_MACROS     ROWDECODE_EXPORT_JOB_ENTRY, ...
#   ROWDECODE_EXPORT_NAMES      4B57F329150937D0, ...
#   ROWDECODE_EXPORT_FUNCTIONS  RowDecodeJobEntry, ...
# and gives the writers of the lists that the linkers take:
# rowdecode_write_version_script() for ELF and rowdecode_write_def() for a
# DLL. lib/ links the library with them, the tests' probe libraries with
# the latter, and the tests check the built library against the names.
set(_rowdecode_header ${PROJECT_SOURCE_DIR}/include/rowdecode.h)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${_rowdecode_header})
file(READ ${_rowdecode_header} _rowdecode_text)

set(ROWDECODE_EXPORT_MACROS "")
set(ROWDECODE_EXPORT_NAMES "")
set(ROWDECODE_EXPORT_FUNCTIONS "")
string(REGEX MATCHALL "void [A-Za-z]+\\([^;]*ROWDECODE_SYMBOL\\(ROWDECODE_EXPORT_[A-Z_]+\\)"
       _rowdecode_declarations "${_rowdecode_text}")
foreach(_declaration IN LISTS _rowdecode_declarations)
  string(REGEX MATCH "^void ([A-Za-z]+)\\(" _ "${_declaration}")
  set(_function ${CMAKE_MATCH_1})
  string(REGEX MATCH "ROWDECODE_SYMBOL\\((ROWDECODE_EXPORT_[A-Z_]+)\\)$" _ "${_declaration}")
  set(_macro ${CMAKE_MATCH_1})
  if(NOT _rowdecode_text MATCHES "#define ${_macro} \"([^\"]+)\"")
    message(FATAL_ERROR "${_rowdecode_header}: ${_function} is exported as ${_macro}, "
                        "which the header does not define as a name")
  endif()
  list(APPEND ROWDECODE_EXPORT_MACROS ${_macro})
  list(APPEND ROWDECODE_EXPORT_NAMES "${CMAKE_MATCH_1}")
  list(APPEND ROWDECODE_EXPORT_FUNCTIONS ${_function})
endforeach()

# Every export macro of the header must name a declared function, and the
# other way round.
string(REGEX MATCHALL "#define ROWDECODE_EXPORT_[A-Z_]+ \"" _rowdecode_defines
       "${_rowdecode_text}")
list(LENGTH _rowdecode_defines _defined)
list(LENGTH ROWDECODE_EXPORT_MACROS _declared)
if(_declared EQUAL 0 OR NOT _declared EQUAL _defined)
  message(FATAL_ERROR "${_rowdecode_header}: ${_defined} export names but ${_declared} "
                      "functions declared with ROWDECODE_SYMBOL(ROWDECODE_EXPORT_...)")
endif()

# rowdecode_write_def(<file> [LIBRARY <name>] [EXCEPT <macro>...]): a
# module-definition file that exports each name as its C function, but those
# of the macros after EXCEPT. Written only when its contents change.
function(rowdecode_write_def file)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "LIBRARY" "EXCEPT")
  string(CONCAT text "; The exports of the job library, each name as the C function of\n"
                     "; include/rowdecode.h that it names (written by cmake/exports.cmake).\n")
  if(arg_LIBRARY)
    string(APPEND text "LIBRARY ${arg_LIBRARY}\n")
  endif()
  string(APPEND text "EXPORTS\n")
  foreach(macro name function IN ZIP_LISTS
          ROWDECODE_EXPORT_MACROS ROWDECODE_EXPORT_NAMES ROWDECODE_EXPORT_FUNCTIONS)
    if(NOT macro IN_LIST arg_EXCEPT)
      string(APPEND text "    \"${name}\" = ${function}\n")
    endif()
  endforeach()
  file(CONFIGURE OUTPUT ${file} CONTENT "${text}" @ONLY)
endfunction()

# rowdecode_write_version_script(<file>): an ELF version script that makes
# the names global and every other symbol local. Written only when its
# contents change.
function(rowdecode_write_version_script file)
  set(text "{\n  global:\n")
  foreach(name IN LISTS ROWDECODE_EXPORT_NAMES)
    string(APPEND text "    \"${name}\";\n")
  endforeach()
  string(APPEND text "  local:\n    *;\n};\n")
  file(CONFIGURE OUTPUT ${file} CONTENT "${text}" @ONLY)
endfunction()
