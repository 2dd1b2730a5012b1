# The shell's own Debian package (`cpack --config build/CPackConfig.cmake`, or the target
# hs_deb): the runtime component of cmake/HsInstall.cmake under /usr, stripped, its
# library dependencies found by dpkg-shlibdeps (WebKitGTK, GTK, curl, SQLite, GStreamer,
# exiv2, ...) plus the GStreamer plugins the camera's pipeline loads at run time. App
# packages (`hybridshell package`) depend on it by this name.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME hybridshell)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Hybrid shell developers <maintainers@hybridshell.example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "runtime of hybrid web apps in a native window")
# The long description; CPack puts the summary line above it and indents each line.
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION
  "hybridshell runs a web app folder (www/, config.xml, Info.json) in a window
with a WebKitGTK web view, and lets its page call native plugins (SQL, files,
transfers, camera, position, notices, analytics) through a JSON bridge. The
package also holds pulse-collector, the collection service of the Pulse
analytics library, and pulse-inspect, which prints its records as JSON, and
the page library (hybrid.js) with its TypeScript declarations.")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "${CPACK_DEBIAN_RUNTIME_DESCRIPTION}")
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "gstreamer1.0-plugins-base, gstreamer1.0-plugins-good")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME hybridshell)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)

# Debian wants a copyright file and a compressed changelog in the package's doc folder.
set(hs_doc ${CMAKE_INSTALL_DATADIR}/doc/hybridshell)
find_program(HS_GZIP gzip)
if(HS_GZIP)
  execute_process(COMMAND ${HS_GZIP} -9nc ${PROJECT_SOURCE_DIR}/cmake/install/changelog
                  OUTPUT_FILE ${CMAKE_BINARY_DIR}/changelog.gz)
  install(FILES ${CMAKE_BINARY_DIR}/changelog.gz DESTINATION ${hs_doc} COMPONENT runtime)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/cmake/install/copyright DESTINATION ${hs_doc}
        COMPONENT runtime)

include(CPack)
add_custom_target(hs_deb
  COMMAND cpack --config ${CMAKE_BINARY_DIR}/CPackConfig.cmake
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
  COMMENT "Building the shell's Debian package in ${CPACK_PACKAGE_DIRECTORY}"
  VERBATIM)
