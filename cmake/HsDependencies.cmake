# Third-party libraries, all from Debian's packages (HS_PACKAGES in scripts/lib.sh lists them
# and installs what is missing).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(nlohmann_json 3.10 REQUIRED)

pkg_check_modules(GLIB REQUIRED IMPORTED_TARGET glib-2.0 gio-2.0 gobject-2.0)

if(HS_BUILD_GUI)
  pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1 gtk+-3.0)
endif()

find_package(EXPAT)
find_package(SQLite3)
find_package(ZLIB)
find_package(CURL)
find_package(OpenSSL)

if(HS_BUILD_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
if(HS_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()
