# cmake --install: the learning library with the two platform stand-ins it
# needs, the headers of the exported interface and a CMake package
# (find_package(Orvalis4Learn) gives Orvalis4Learn::orvalis4learn,
# Orvalis4Learn::offlinedata and Orvalis4Learn::zfilelog).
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

# The headers a host needs, installed under one include root with their
# root-relative paths: the header of every class the learning library exports,
# the records its views take, the platform stand-ins' public headers, and
# every project header these include, followed to the end. An include that
# names no file of the tree stops the configure, so nothing a host needs can
# be left out; the examples built against the package compile each installed
# header on its own.
file(GLOB_RECURSE _candidates RELATIVE ${CMAKE_SOURCE_DIR} CONFIGURE_DEPENDS
     ${CMAKE_SOURCE_DIR}/foundation/*.h ${CMAKE_SOURCE_DIR}/pipeline/*.h ${CMAKE_SOURCE_DIR}/learning/*.h)
set(ORV_INSTALL_ENTRY_HEADERS)
foreach(_header IN LISTS _candidates)
  file(STRINGS ${CMAKE_SOURCE_DIR}/${_header} _exported REGEX "^(class|struct)[ \t]+ORV_EXPORT[ \t]")
  if(_exported)
    list(APPEND ORV_INSTALL_ENTRY_HEADERS ${_header})
  endif()
endforeach()
list(APPEND ORV_INSTALL_ENTRY_HEADERS
     pipeline/records/OrvalisResult.h pipeline/records/WindowTransInfo.h pipeline/records/OnlineWinInfo.h
     pipeline/records/DrillWinInfo.h pipeline/records/FeatureCodes.h
     platform/offlinedata/PCBOfflineDataRef.h platform/offlinedata/PCBOfflineData2.h
     platform/offlinedata/LearnSetFolder.h platform/offlinedata/ResultStore.h platform/offlinedata/AtomicFile.h
     platform/offlinedata/FolderLock.h
     platform/zfilelog/ZFilelog.h platform/zfilelog/LogFile.h)

function(orv_header_closure out)
  set(_todo ${ARGN})
  set(_seen)
  while(_todo)
    list(POP_FRONT _todo _header)
    if(_header IN_LIST _seen)
      continue()
    endif()
    list(APPEND _seen ${_header})
    file(STRINGS ${CMAKE_SOURCE_DIR}/${_header} _lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(_line IN LISTS _lines)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" _inc "${_line}")
      if(NOT EXISTS ${CMAKE_SOURCE_DIR}/${_inc})
        message(FATAL_ERROR "${_header} includes \"${_inc}\", which is not a path from the root")
      endif()
      list(APPEND _todo ${_inc})
    endforeach()
  endwhile()
  list(SORT _seen)
  set(${out} ${_seen} PARENT_SCOPE)
endfunction()

foreach(_header IN LISTS ORV_INSTALL_ENTRY_HEADERS)
  if(NOT EXISTS ${CMAKE_SOURCE_DIR}/${_header})
    message(FATAL_ERROR "installed header ${_header} is not in the tree")
  endif()
endforeach()
orv_header_closure(ORV_INSTALL_HEADERS ${ORV_INSTALL_ENTRY_HEADERS})
# A changed include list changes what is installed.
set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ORV_INSTALL_HEADERS})
foreach(_header IN LISTS ORV_INSTALL_HEADERS)
  get_filename_component(_dir ${_header} DIRECTORY)
  install(FILES ${CMAKE_SOURCE_DIR}/${_header} DESTINATION ${ORV_INSTALL_INCLUDE}/${_dir})
endforeach()

configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/Orvalis4LearnConfig.cmake.in
                              ${CMAKE_BINARY_DIR}/Orvalis4LearnConfig.cmake INSTALL_DESTINATION ${ORV_INSTALL_CMAKE}
                              PATH_VARS ORV_INSTALL_INCLUDE)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/Orvalis4LearnConfigVersion.cmake VERSION ${PROJECT_VERSION}
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/Orvalis4LearnConfig.cmake ${CMAKE_BINARY_DIR}/Orvalis4LearnConfigVersion.cmake
        DESTINATION ${ORV_INSTALL_CMAKE})
