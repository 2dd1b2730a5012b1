# find_package(Pulse): the usage-analytics library as Pulse::pulse (headers as
# "analytics/api/Pulse.h"), on the platform layer Pulse::platform.
include(${CMAKE_CURRENT_LIST_DIR}/HybridShellDependencies.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/PulseTargets.cmake)
