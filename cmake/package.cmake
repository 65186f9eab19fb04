# The installed package: the targets of the export set rowdecodeTargets
# (the job library rowdecode::rowdecode and the job system
# rowdecode::jobsystem), a CMake package config for find_package(rowdecode)
# and a pkg-config file. A target joins the package with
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

# pkg-config: the job system to link, and the job library's path to load.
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
get_target_property(ROWDECODE_JOBSYSTEM_TYPE rowdecode_jobsystem TYPE)
if(ROWDECODE_JOBSYSTEM_TYPE STREQUAL "STATIC_LIBRARY")
  set(ROWDECODE_PC_LIBS " ${ROWDECODE_PC_SYSTEM_LIBS}")
  set(ROWDECODE_PC_LIBS_PRIVATE "")
else()
  set(ROWDECODE_PC_LIBS "")
  set(ROWDECODE_PC_LIBS_PRIVATE "${ROWDECODE_PC_SYSTEM_LIBS}")
endif()
# Where the job library is installed: beside the programs on Windows (a DLL
# is a runtime file there), in the library directory elsewhere.
if(WIN32)
  set(ROWDECODE_PC_JOBLIBRARY_DIR ${CMAKE_INSTALL_BINDIR})
else()
  set(ROWDECODE_PC_JOBLIBRARY_DIR ${CMAKE_INSTALL_LIBDIR})
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/rowdecode.pc.in
               ${PROJECT_BINARY_DIR}/rowdecode.pc.gen @ONLY)
file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/rowdecode.pc
     INPUT ${PROJECT_BINARY_DIR}/rowdecode.pc.gen)
install(FILES ${PROJECT_BINARY_DIR}/rowdecode.pc
        DESTINATION ${ROWDECODE_PC_DIR})
