# The page library's package folder as a TypeScript app sees it (cmake -P): the package
# goes to node_modules/ of a work folder, where package/app.ts must compile and
# package/unknown.ts (a member the package does not export) must not.
#   -DTSC=<tsc> -DPACKAGE=<build/js/package> -DSOURCES=<tests/js/package> -DWORK=<folder>
set(root ${WORK}/package-check)
file(REMOVE_RECURSE ${root})
file(MAKE_DIRECTORY ${root}/node_modules)
file(COPY ${PACKAGE}/ DESTINATION ${root}/node_modules/hybridshell-page)
file(COPY ${SOURCES}/app.ts ${SOURCES}/unknown.ts DESTINATION ${root})
set(flags --noEmit --strict --target es2017 --lib es2017,dom --module es2020
          --moduleResolution node)
execute_process(COMMAND ${TSC} ${flags} app.ts WORKING_DIRECTORY ${root}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "app.ts does not compile against the package:\n${out}")
endif()
execute_process(COMMAND ${TSC} ${flags} unknown.ts WORKING_DIRECTORY ${root}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(status EQUAL 0 OR NOT out MATCHES "no exported member[^\n]*sqlitee")
  message(FATAL_ERROR "a member the package lacks compiled, or failed otherwise:\n${out}")
endif()
