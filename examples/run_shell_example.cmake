# cmake -DEXAMPLE=file.sh -DWORK_DIR=... -DCOMMAND=path/to/rowdecode
#       [-DINPUTS=program] [-DEMULATOR=program|arg|...] -P run_shell_example.cmake
# Runs a shell example of the documents as a reader would: in a fresh
# directory that holds the inputs it reads (written there by INPUTS), with
# `rowdecode` on the PATH (run through the emulator in a cross build). Every
# line of it must succeed; what it prints is the test's output.
function(run)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${WORK_DIR}
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  message("${out}")
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "failed (${status}): ${ARGN}")
  endif()
endfunction()

string(REPLACE "|" ";" emulator "${EMULATOR}")
string(REPLACE "|" " " emulator_words "${EMULATOR}")
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR}/bin)
file(WRITE ${WORK_DIR}/bin/rowdecode "#!/bin/sh\nexec ${emulator_words} '${COMMAND}' \"$@\"\n")
file(CHMOD ${WORK_DIR}/bin/rowdecode PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
if(INPUTS)
  run(${emulator} ${INPUTS})
endif()
set(ENV{PATH} "${WORK_DIR}/bin:$ENV{PATH}")
run(sh -e -x ${EXAMPLE})
