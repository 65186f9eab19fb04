# The installed package: the targets of the export set rowdecodeTargets
# (the job library rowdecode::rowdecode, the job system rowdecode::jobsystem
# and its C interface rowdecode::jobsystem_c), a CMake package config for
# find_package(rowdecode) and pkg-config files. A target joins the package with
#   install(TARGETS <target> EXPORT rowdecodeTargets ...)
# and is then rowdecode::<its EXPORT_NAME or name>.
include(CMakePackageConfigHelpers)

set(ROWDECODE_CMAKE_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/rowdecode)

install(EXPORT rowdecodeTargets
  NAMESPACE rowdecode::
  FILE rowdecodeTargets.cmake
  DESTINATION ${ROWDECODE_CMAKE_INSTALL_DIR})

configure_package_config_file(
  ${CMAKE_CURRENT_LIST_DIR}/rowdecodeConfig.cmake.in
  ${PROJECT_BINARY_DIR}/rowdecodeConfig.cmake
  INSTALL_DESTINATION ${ROWDECODE_CMAKE_INSTALL_DIR})
write_basic_package_version_file(
  ${PROJECT_BINARY_DIR}/rowdecodeConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/rowdecodeConfig.cmake
  ${PROJECT_BINARY_DIR}/rowdecodeConfigVersion.cmake
  DESTINATION ${ROWDECODE_CMAKE_INSTALL_DIR})

# pkg-config, a file for each target as find_package gives them:
#   rowdecode               the job library: its header, and the library for
#                           hosts that link it rather than load it
#   rowdecode-jobsystem     the job system (C++17), a static library
#   rowdecode-jobsystem-c   the job system's C interface, a shared library
# Each names the job library's installed path as its variable joblibrary.
# The prefix is found from the file's own place, so an install moved or made
# with --prefix stays right. A static job system brings its system libraries.
set(ROWDECODE_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH ROWDECODE_PC_PREFIX /${ROWDECODE_PC_DIR} /)
string(REGEX REPLACE "/$" "" ROWDECODE_PC_PREFIX "${ROWDECODE_PC_PREFIX}")
set(ROWDECODE_PC_SYSTEM_LIBS "-pthread")
if(CMAKE_DL_LIBS)
  string(APPEND ROWDECODE_PC_SYSTEM_LIBS " -l${CMAKE_DL_LIBS}")
endif()
if(WIN32)
  string(APPEND ROWDECODE_PC_SYSTEM_LIBS " -lsynchronization")
endif()
# Where the job library is installed: beside the programs on Windows (a DLL
# is a runtime file there), in the library directory elsewhere.
if(WIN32)
  set(ROWDECODE_PC_JOBLIBRARY_DIR ${CMAKE_INSTALL_BINDIR})
else()
  set(ROWDECODE_PC_JOBLIBRARY_DIR ${CMAKE_INSTALL_LIBDIR})
endif()

function(rowdecode_pkg_config name target description)
  set(ROWDECODE_PC_NAME ${name})
  set(ROWDECODE_PC_TARGET ${target})
  set(ROWDECODE_PC_DESCRIPTION "${description}")
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "STATIC_LIBRARY")
    set(ROWDECODE_PC_LIBS " ${ROWDECODE_PC_SYSTEM_LIBS}")
  else()
    set(ROWDECODE_PC_LIBS "")
  endif()
  # A DLL's import library by its path: -l would not find it in a program
  # linked -static (its runtime inside), which looks for static archives only.
  if(WIN32 AND NOT type STREQUAL "STATIC_LIBRARY")
    set(ROWDECODE_PC_LINK "\${libdir}/$<TARGET_LINKER_FILE_NAME:${target}>")
  else()
    set(ROWDECODE_PC_LINK "-L\${libdir} -l$<TARGET_LINKER_FILE_BASE_NAME:${target}>")
  endif()
  configure_file(${PROJECT_SOURCE_DIR}/cmake/rowdecode.pc.in
                 ${PROJECT_BINARY_DIR}/${name}.pc.gen @ONLY)
  file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/${name}.pc
       INPUT ${PROJECT_BINARY_DIR}/${name}.pc.gen)
  install(FILES ${PROJECT_BINARY_DIR}/${name}.pc DESTINATION ${ROWDECODE_PC_DIR})
endfunction()

rowdecode_pkg_config(rowdecode rowdecode
  "Planar colour rows to RGBA pixels: the job library's header and the library")
rowdecode_pkg_config(rowdecode-jobsystem rowdecode_jobsystem
  "The rowdecode job system: loads a job library and runs its job on threads (C++17)")
rowdecode_pkg_config(rowdecode-jobsystem-c rowdecode_jobsystem_c
  "The rowdecode job system's C interface: loads a job library and runs its job on threads")
