# cmake -DBUILD_DIR=... -DWORK_DIR=... -DCONSUMER_DIR=... -DEXAMPLES_DIR=...
#       -DCXX_COMPILER=... -DC_COMPILER=... [-DSANITIZE=...]
#       [-DTOOLCHAIN_FILE=...] [-DEMULATOR=program|arg|...] [-DEXE_SUFFIX=.exe]
#       [-DEXE_LINKER_FLAGS=...] -P install_and_consume.cmake
# Installs the build into WORK_DIR/prefix, then builds the consumers against
# it, through find_package and through pkg-config, and runs them (in a cross
# build with the toolchain file, and run through the emulator): C++ through
# the job system, C through its C interface, and C linking the job library.
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "failed (${status}): ${ARGN}\n${out}")
  endif()
  message(STATUS "${out}")
endfunction()

string(REPLACE "|" ";" emulator "${EMULATOR}")
set(prefix ${WORK_DIR}/prefix)
set(windows FALSE)
if(EXE_SUFFIX STREQUAL ".exe")
  set(windows TRUE)
endif()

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
  set(sanitize -DCMAKE_CXX_FLAGS=${flags} -DCMAKE_C_FLAGS=${flags}
               -DCMAKE_EXE_LINKER_FLAGS=${flags} -DSANITIZED=ON)
endif()

# Builds the C program source into out with the C compiler, compiling with
# the pkg-config package's --cflags and linking with its --libs and the run
# path; sanitized, links with the C++ driver, which brings the sanitizers'
# C++ runtime that the sanitized C++ libraries need.
function(build_c source out package)
  set(linker ${C_COMPILER})
  if(SANITIZE)
    set(linker ${CXX_COMPILER})
  endif()
  pkg_config(${package} cflags --cflags)
  pkg_config(${package} libs --libs)
  run(${C_COMPILER} -std=c99 ${flags} ${cflags} -c ${source} -o ${out}.o)
  run(${linker} ${flags} ${out}.o ${libs} ${run_path} ${EXE_LINKER_FLAGS} -o ${out})
endfunction()

# The pixels that the C host prints for its picture.
file(READ ${EXAMPLES_DIR}/c_host.out rgb_picture)

# Runs the C host and checks the pixels it prints.
function(run_c_host program job_library)
  execute_process(COMMAND ${emulator} ${program} ${job_library}
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(REPLACE "\r" "" out "${out}")
  if(NOT status EQUAL 0 OR NOT out STREQUAL "${rgb_picture}")
    message(FATAL_ERROR "${program} (${status}) printed\n${out}${err}")
  endif()
endfunction()

# The installed pkg-config files, and the job library's path by them.
file(GLOB_RECURSE pc_file ${prefix}/rowdecode.pc)
if(NOT pc_file)
  message(FATAL_ERROR "no rowdecode.pc under ${prefix}")
endif()
find_program(PKG_CONFIG pkg-config REQUIRED)
get_filename_component(pc_dir ${pc_file} DIRECTORY)
set(ENV{PKG_CONFIG_PATH} ${pc_dir})
# PACKAGE's flags (as a list) and the value of its variable VARIABLE.
function(pkg_config package out)
  execute_process(COMMAND ${PKG_CONFIG} ${ARGN} ${package}
                  OUTPUT_VARIABLE value OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  separate_arguments(value UNIX_COMMAND "${value}")
  set(${out} ${value} PARENT_SCOPE)
endfunction()
pkg_config(rowdecode job_library --variable=joblibrary)
pkg_config(rowdecode libdir --variable=libdir)
# What the loader needs to find the shared libraries at run time: their
# directory as the program's run path (README, "Install").
set(run_path -Wl,-rpath,${libdir})
if(windows)
  set(run_path "")
endif()

# ---- find_package ------------------------------------------------------------

run(${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${WORK_DIR}/cmake-build
    ${toolchain} -DCMAKE_PREFIX_PATH=${prefix} -DEXAMPLES_DIR=${EXAMPLES_DIR}
    -DCMAKE_CXX_COMPILER=${CXX_COMPILER} -DCMAKE_C_COMPILER=${C_COMPILER} ${sanitize})
run(${CMAKE_COMMAND} --build ${WORK_DIR}/cmake-build)
run(${emulator} ${WORK_DIR}/cmake-build/consumer${EXE_SUFFIX})
run_c_host(${WORK_DIR}/cmake-build/consumer_c${EXE_SUFFIX} ${job_library})
if(NOT windows)
  run(${emulator} ${WORK_DIR}/cmake-build/consumer_link)
endif()

# ---- pkg-config --------------------------------------------------------------

pkg_config(rowdecode-jobsystem cxx_flags --cflags --libs)
run(${CXX_COMPILER} -std=c++17 ${flags} ${CONSUMER_DIR}/main.cpp "-DJOB_LIBRARY=\"${job_library}\""
    ${cxx_flags} ${EXE_LINKER_FLAGS} -o ${WORK_DIR}/pkg-config-consumer${EXE_SUFFIX})
run(${emulator} ${WORK_DIR}/pkg-config-consumer${EXE_SUFFIX})

build_c(${EXAMPLES_DIR}/c_host.c ${WORK_DIR}/pkg-config-c-host${EXE_SUFFIX} rowdecode-jobsystem-c)
if(windows)
  file(GLOB dlls ${prefix}/bin/*.dll)
  file(COPY ${dlls} DESTINATION ${WORK_DIR})
endif()
run_c_host(${WORK_DIR}/pkg-config-c-host${EXE_SUFFIX} ${job_library})

if(NOT windows)
  build_c(${CONSUMER_DIR}/link_check.c ${WORK_DIR}/pkg-config-link-check rowdecode)
  run(${emulator} ${WORK_DIR}/pkg-config-link-check)
endif()
