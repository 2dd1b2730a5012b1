# cmake -DTSC=tsc -DDTS=hybrid.d.ts -DJS=hybrid.js -DWORK=DIR -P RejectUnknownMembers.cmake
#
# The compile that must fail: for every module the page library defines (found in the
# joined hybrid.js, so a module added later is covered without a change here), one line
# uses a member the module does not have through require(). tsc must reject each of those
# lines with "does not exist on type": a line it lets through means require() answered
# that module untyped, so a page's typo in its name would compile.
file(READ ${JS} library)
string(REGEX MATCHALL "define\\('hybrid/[a-z0-9-]+'" defines "${library}")
set(ids "")
foreach(define IN LISTS defines)
  string(REGEX REPLACE "define\\('(.*)'" "\\1" id "${define}")
  list(APPEND ids ${id})
endforeach()
list(REMOVE_DUPLICATES ids)
list(LENGTH ids count)
if(count LESS 2)
  message(FATAL_ERROR "only ${count} modules found in ${JS}")
endif()

set(source "")
foreach(id IN LISTS ids)
  string(APPEND source "void hybrid.require('${id}').notAMemberOfThisModule;\n")
endforeach()
file(MAKE_DIRECTORY ${WORK})
file(WRITE ${WORK}/unknown-members.ts "${source}")
execute_process(
  COMMAND ${TSC} --noEmit --strict --target es2017 --lib es2017,dom ${DTS} ${WORK}/unknown-members.ts
  OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULT_VARIABLE status)

set(line 0)
set(accepted "")
foreach(id IN LISTS ids)
  math(EXPR line "${line} + 1")
  if(NOT output MATCHES "unknown-members\\.ts\\(${line},[0-9]+\\): error TS[0-9]+: Property 'notAMemberOfThisModule' does not exist on type")
    list(APPEND accepted ${id})
  endif()
endforeach()
if(status EQUAL 0 OR accepted)
  message(FATAL_ERROR "tsc (exit status ${status}) accepted an unknown member of: ${accepted}\n${output}${errors}")
endif()
message(STATUS "tsc rejected an unknown member of each of the ${count} modules")
