# Fails when a C++ source of the tree differs from what clang-format makes of it with
# the root .clang-format. Run by CTest: cmake -DCLANG_FORMAT=... -DROOT=... -P CheckFormat.cmake
set(files "")
foreach(top src app tools bench fuzz tests)
  file(GLOB_RECURSE found ${ROOT}/${top}/*.h ${ROOT}/${top}/*.cpp)
  list(APPEND files ${found})
endforeach()
list(SORT files)
execute_process(COMMAND ${CLANG_FORMAT} --dry-run --Werror ${files}
                WORKING_DIRECTORY ${ROOT} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "clang-format: the files above need formatting (clang-format -i FILE)")
endif()
