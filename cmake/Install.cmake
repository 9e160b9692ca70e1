# Installs the library, the stand-in platform it links against, their public headers (the HEADERS
# file sets of the two targets) and a package configuration, so that a host can
# find_package(ObjectsZorbelBL) and link ObjectsZorbelBL::ObjectsZorbelBL.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS ObjectsZorbel.BL ZorbelPlatform EXPORT ObjectsZorbelBLTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        FILE_SET HEADERS DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT ObjectsZorbelBLTargets NAMESPACE ObjectsZorbelBL::
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/ObjectsZorbelBL)
# The configuration asks for the dependencies in the versions found here (or newer ones that their
# own packages call compatible: oneTBB any newer, Qt 6 the same major version).
set(OZBL_TBB_VERSION ${TBB_VERSION})
set(OZBL_QT_VERSION ${Qt6_VERSION})
configure_package_config_file(cmake/ObjectsZorbelBLConfig.cmake.in
        ${PROJECT_BINARY_DIR}/ObjectsZorbelBLConfig.cmake
        INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/ObjectsZorbelBL)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/ObjectsZorbelBLConfigVersion.cmake
        COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/ObjectsZorbelBLConfig.cmake
              ${PROJECT_BINARY_DIR}/ObjectsZorbelBLConfigVersion.cmake
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/ObjectsZorbelBL)
