# cmake --install: the learning library with the two platform stand-ins it
# needs, the headers of the exported interface and a CMake package
# (find_package(Orvalis4Learn) gives Orvalis4Learn::orvalis4learn and
# Orvalis4Learn::offlinedata).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(ORV_INSTALL_INCLUDE ${CMAKE_INSTALL_INCLUDEDIR}/orvalis4learn)
set(ORV_INSTALL_CMAKE ${CMAKE_INSTALL_LIBDIR}/cmake/Orvalis4Learn)

# Headers are included root-relative.
foreach(_target orvalis4learn offlinedata zfilelog)
  target_include_directories(${_target} INTERFACE $<INSTALL_INTERFACE:${ORV_INSTALL_INCLUDE}>)
endforeach()

# The three libraries find each other next to themselves.
set_target_properties(orvalis4learn offlinedata zfilelog PROPERTIES INSTALL_RPATH "$ORIGIN")

install(TARGETS orvalis4learn offlinedata zfilelog EXPORT Orvalis4LearnTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(EXPORT Orvalis4LearnTargets NAMESPACE Orvalis4Learn:: DESTINATION ${ORV_INSTALL_CMAKE})

foreach(_header foundation/base/Export.h learning/flow/Orvalis4Learn.h learning/flow/PCBStatus.h
                platform/offlinedata/OfflineDataExport.h platform/offlinedata/PCBOfflineDataRef.h
                platform/offlinedata/PCBOfflineData2.h platform/offlinedata/LearnSetFolder.h
                platform/offlinedata/ResultStore.h platform/offlinedata/ResultStoreLock.h
                platform/offlinedata/AtomicFile.h platform/zfilelog/ZFilelog.h platform/zfilelog/LogFile.h)
  get_filename_component(_dir ${_header} DIRECTORY)
  install(FILES ${CMAKE_SOURCE_DIR}/${_header} DESTINATION ${ORV_INSTALL_INCLUDE}/${_dir})
endforeach()

configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/Orvalis4LearnConfig.cmake.in
                              ${CMAKE_BINARY_DIR}/Orvalis4LearnConfig.cmake INSTALL_DESTINATION ${ORV_INSTALL_CMAKE})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/Orvalis4LearnConfigVersion.cmake VERSION 2.19.10
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/Orvalis4LearnConfig.cmake ${CMAKE_BINARY_DIR}/Orvalis4LearnConfigVersion.cmake
        DESTINATION ${ORV_INSTALL_CMAKE})
