# What `cmake --install build --prefix P` puts under P, in two components:
#   runtime  bin/hybridshell, bin/pulse-collector, bin/pulse-inspect; share/hybridshell/
#            (the page library hybrid.js with hybrid.d.ts, the sample app, the app
#            templates, the page library as a package folder); <libdir>/hybridshell/ (the
#            web-process extension). This is what the shell's Debian package holds.
#   devel    the headers (include/hybridshell/, included as "bridge/HSPlugin.h"), the
#            static libraries, the CMake package files (find_package(HybridShell) gives
#            HybridShell::shell; find_package(Pulse) gives Pulse::pulse) and pulse.pc.
include(CMakePackageConfigHelpers)

set(HS_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake)
# Pulse stands on the platform layer alone, so its package holds that too; the shell's
# package finds Pulse's and adds the rest.
set(hs_pulse_targets hs_platform hs_platform_http hs_pulse_util hs_pulse_report hs_pulse_envelope
    hs_pulse_core hs_pulse_crash hs_pulse_engine hs_pulse_builder hs_pulse_transport hs_pulse)

# ---- runtime
foreach(program hybridshell pulse-collector pulse-inspect)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
  endif()
endforeach()
install(FILES ${HS_PAGE_LIBRARY_JS} ${HS_PAGE_LIBRARY_DTS}
        DESTINATION ${HS_INSTALL_DATADIR} COMPONENT runtime)
install(DIRECTORY ${CMAKE_BINARY_DIR}/js/package/ DESTINATION ${HS_INSTALL_DATADIR}/package
        COMPONENT runtime)
if(TARGET hybridshell)
  install(DIRECTORY ${CMAKE_BINARY_DIR}/sample/ DESTINATION ${HS_INSTALL_DATADIR}/sample
          COMPONENT runtime)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/app/templates/
          DESTINATION ${HS_INSTALL_DATADIR}/templates COMPONENT runtime)
endif()

# ---- devel
get_property(hs_libraries GLOBAL PROPERTY HS_LIBRARIES)
set(hs_shell_targets "")
foreach(target IN LISTS hs_libraries)
  get_target_property(dir ${target} SOURCE_DIR)
  if(NOT dir MATCHES "^${PROJECT_SOURCE_DIR}/(src|app)(/|$)")
    continue()  # the tools' and the tests' own libraries stay in the tree
  endif()
  string(REGEX REPLACE "^hs_" "" export_name ${target})
  set_target_properties(${target} PROPERTIES EXPORT_NAME ${export_name})
  if(target IN_LIST hs_pulse_targets)
    set(export_set PulseTargets)
  else()
    set(export_set HybridShellTargets)
    list(APPEND hs_shell_targets ${target})
  endif()
  install(TARGETS ${target} EXPORT ${export_set}
          ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT devel)
endforeach()

install(DIRECTORY ${PROJECT_SOURCE_DIR}/src/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/hybridshell
        COMPONENT devel FILES_MATCHING PATTERN "*.h")
install(DIRECTORY ${CMAKE_BINARY_DIR}/src/analytics/generated/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/hybridshell
        COMPONENT devel FILES_MATCHING PATTERN "*.h")

install(EXPORT PulseTargets NAMESPACE Pulse:: DESTINATION ${HS_CMAKE_DIR}/Pulse
        COMPONENT devel)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/cmake/PulseConfigVersion.cmake
                                 COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_SOURCE_DIR}/cmake/install/PulseConfig.cmake
              ${PROJECT_SOURCE_DIR}/cmake/install/HybridShellDependencies.cmake
              ${CMAKE_BINARY_DIR}/cmake/PulseConfigVersion.cmake
        DESTINATION ${HS_CMAKE_DIR}/Pulse COMPONENT devel)

if(TARGET hs_app)
  # HybridShell::shell: the bridge, the host, the platform with the real web view, every
  # stock plugin and the program itself as a library (app/ShellMain.h).
  add_library(hs_shell INTERFACE)
  target_link_libraries(hs_shell INTERFACE ${hs_shell_targets})
  set_target_properties(hs_shell PROPERTIES EXPORT_NAME shell)
  install(TARGETS hs_shell EXPORT HybridShellTargets COMPONENT devel)
  install(FILES ${PROJECT_SOURCE_DIR}/app/ShellMain.h
          DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/hybridshell/app COMPONENT devel)
  install(EXPORT HybridShellTargets NAMESPACE HybridShell::
          DESTINATION ${HS_CMAKE_DIR}/HybridShell COMPONENT devel)
  write_basic_package_version_file(${CMAKE_BINARY_DIR}/cmake/HybridShellConfigVersion.cmake
                                   COMPATIBILITY SameMinorVersion)
  file(RELATIVE_PATH HS_CONFIG_TO_PREFIX /prefix/${HS_CMAKE_DIR}/HybridShell /prefix)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/install/HybridShellConfig.cmake.in
                 ${CMAKE_BINARY_DIR}/cmake/HybridShellConfig.cmake @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/cmake/HybridShellConfig.cmake
                ${PROJECT_SOURCE_DIR}/cmake/install/HybridShellDependencies.cmake
                ${CMAKE_BINARY_DIR}/cmake/HybridShellConfigVersion.cmake
          DESTINATION ${HS_CMAKE_DIR}/HybridShell COMPONENT devel)
endif()

# pkg-config: Pulse alone (static libraries, so their dependencies are public). The prefix
# is found from the file's own place, so the installed tree may move.
file(RELATIVE_PATH HS_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
configure_file(${PROJECT_SOURCE_DIR}/cmake/install/pulse.pc.in ${CMAKE_BINARY_DIR}/pulse.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/pulse.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
        COMPONENT devel)
