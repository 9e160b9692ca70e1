# Installs the library, the stand-in platform it links against, the public headers and a package
# configuration, so that a host can find_package(ObjectsZorbelBL) and link ObjectsZorbelBL::ObjectsZorbelBL.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS ObjectsZorbel.BL ZorbelPlatform EXPORT ObjectsZorbelBLTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES Utils/PointUtils.h Utils/Export.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/Utils)
install(DIRECTORY Platform/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/Platform FILES_MATCHING PATTERN "*.h")
install(EXPORT ObjectsZorbelBLTargets NAMESPACE ObjectsZorbelBL::
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/ObjectsZorbelBL)
configure_package_config_file(cmake/ObjectsZorbelBLConfig.cmake.in
        ${PROJECT_BINARY_DIR}/ObjectsZorbelBLConfig.cmake
        INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/ObjectsZorbelBL)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/ObjectsZorbelBLConfigVersion.cmake
        COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/ObjectsZorbelBLConfig.cmake
              ${PROJECT_BINARY_DIR}/ObjectsZorbelBLConfigVersion.cmake
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/ObjectsZorbelBL)
