# cmake -DBUILD_DIR=... -DWORK_DIR=... -DCONSUMER_DIR=... -DCXX_COMPILER=...
#       -DC_COMPILER=... [-DSANITIZE=...] [-DTOOLCHAIN_FILE=...]
#       [-DEMULATOR=program|arg|...] [-DEXE_SUFFIX=.exe]
#       [-DEXE_LINKER_FLAGS=...] -P install_and_consume.cmake
# Installs the build into WORK_DIR/prefix, then builds the consumer against
# it twice, through find_package and through pkg-config, and runs both (in a
# cross build with the toolchain file, and run through the emulator).
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "failed (${status}): ${ARGN}\n${out}")
  endif()
  message(STATUS "${out}")
endfunction()

string(REPLACE "|" ";" emulator "${EMULATOR}")
set(prefix ${WORK_DIR}/prefix)

file(REMOVE_RECURSE ${WORK_DIR})
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

set(toolchain "")
if(TOOLCHAIN_FILE)
  # A cross toolchain looks for packages in the target's root only, so the
  # package is named by its directory.
  file(GLOB_RECURSE config ${prefix}/rowdecodeConfig.cmake)
  get_filename_component(config_dir "${config}" DIRECTORY)
  set(toolchain -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN_FILE} -Drowdecode_DIR=${config_dir})
endif()

set(flags "")
set(sanitize "")
if(SANITIZE)
  set(flags "-fsanitize=${SANITIZE}")
  set(sanitize -DCMAKE_CXX_FLAGS=${flags} -DCMAKE_EXE_LINKER_FLAGS=${flags})
endif()
run(${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${WORK_DIR}/cmake-build
    ${toolchain} -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_CXX_COMPILER=${CXX_COMPILER} ${sanitize})
run(${CMAKE_COMMAND} --build ${WORK_DIR}/cmake-build)
run(${emulator} ${WORK_DIR}/cmake-build/consumer${EXE_SUFFIX})

file(GLOB_RECURSE pc_file ${prefix}/rowdecode.pc)
if(NOT pc_file)
  message(FATAL_ERROR "no rowdecode.pc under ${prefix}")
endif()
find_program(PKG_CONFIG pkg-config REQUIRED)
get_filename_component(pc_dir ${pc_file} DIRECTORY)
set(ENV{PKG_CONFIG_PATH} ${pc_dir})
execute_process(COMMAND ${PKG_CONFIG} --cflags --libs rowdecode
                OUTPUT_VARIABLE pc_flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${PKG_CONFIG} --variable=joblibrary rowdecode
                OUTPUT_VARIABLE job_library OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
separate_arguments(pc_flags UNIX_COMMAND "${pc_flags}")
run(${CXX_COMPILER} -std=c++20 ${flags} ${CONSUMER_DIR}/main.cpp "-DJOB_LIBRARY=\"${job_library}\""
    ${pc_flags} ${EXE_LINKER_FLAGS} -o ${WORK_DIR}/pkg-config-consumer${EXE_SUFFIX})
run(${emulator} ${WORK_DIR}/pkg-config-consumer${EXE_SUFFIX})
