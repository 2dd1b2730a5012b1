# Writes the page library as a package folder for bundlers (cmake -P):
#   -DJS=<joined hybrid.js> -DDTS=<joined hybrid.d.ts> -DOUT=<folder> -DVERSION=<version>
# The folder holds hybrid.js and hybrid.d.ts as joined, an ES module index.js that runs
# hybrid.js (which defines the global `hybrid`, or keeps the one the shell injected) and
# exports its modules by name, its declarations index.d.ts, and package.json. The named
# exports are the modules the plugin scripts publish as `hybrid.<name> = hybrid.require(...)`,
# so a new plugin module is exported without an edit here.
file(READ ${JS} script)
string(REGEX MATCHALL "\n    hybrid\\.[A-Za-z]+ = hybrid\\.require\\(" lines "${script}")
set(names exec execPromise plugins)
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^\n    hybrid\\.([A-Za-z]+) = .*" "\\1" name "${line}")
  list(APPEND names ${name})
endforeach()
list(REMOVE_DUPLICATES names)

set(js "// The page library as an ES module: import { sqlite, toast } from 'hybridshell-page'.\n")
string(APPEND js "// Importing it runs hybrid.js, which defines the global `hybrid` (a page the shell\n")
string(APPEND js "// has already given the library keeps that one).\n")
string(APPEND js "import './hybrid.js';\n\nconst hybrid = window.hybrid;\nexport default hybrid;\n")
set(dts "/// <reference path=\"./hybrid.d.ts\" />\n")
string(APPEND dts "// The named exports of index.js: the page library's modules (see hybrid.d.ts).\n")
string(APPEND dts "declare const hybridLibrary: Hybrid;\nexport default hybridLibrary;\n")
foreach(name IN LISTS names)
  string(APPEND js "export const ${name} = hybrid.${name};\n")
  string(APPEND dts "export declare const ${name}: Hybrid['${name}'];\n")
endforeach()

file(MAKE_DIRECTORY ${OUT})
file(COPY_FILE ${JS} ${OUT}/hybrid.js)
file(COPY_FILE ${DTS} ${OUT}/hybrid.d.ts)
file(WRITE ${OUT}/index.js "${js}")
file(WRITE ${OUT}/index.d.ts "${dts}")
file(WRITE ${OUT}/package.json "{
  \"name\": \"hybridshell-page\",
  \"version\": \"${VERSION}\",
  \"description\": \"The page library of hybridshell apps: the bridge to the shell's native plugins\",
  \"type\": \"module\",
  \"main\": \"./index.js\",
  \"module\": \"./index.js\",
  \"types\": \"./index.d.ts\",
  \"exports\": {
    \".\": { \"types\": \"./index.d.ts\", \"default\": \"./index.js\" },
    \"./hybrid.js\": \"./hybrid.js\"
  },
  \"sideEffects\": [\"./hybrid.js\", \"./index.js\"],
  \"files\": [\"index.js\", \"index.d.ts\", \"hybrid.js\", \"hybrid.d.ts\"]
}
")
