# Builds the schema generator and turns PTRecords.schema into one header and one source
# per record under ${PT_SCHEMA_INCLUDE_DIR}/analytics/report/. Sets PT_SCHEMA_SOURCES and
# PT_SCHEMA_INCLUDE_DIR and defines the target pulse_schema.
set(PT_SCHEMA_FILE ${CMAKE_CURRENT_LIST_DIR}/PTRecords.schema)
set(PT_SCHEMA_INCLUDE_DIR ${CMAKE_CURRENT_BINARY_DIR}/generated)
set(pt_out ${PT_SCHEMA_INCLUDE_DIR}/analytics/report)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PT_SCHEMA_FILE})

add_executable(pt_schema_gen ${CMAKE_CURRENT_LIST_DIR}/PTSchemaGen.cpp)
target_compile_options(pt_schema_gen PRIVATE ${HS_WARNINGS})

file(STRINGS ${PT_SCHEMA_FILE} pt_record_lines REGEX "^record ")
set(PT_SCHEMA_SOURCES "")
set(pt_headers "")
foreach(line IN LISTS pt_record_lines)
  string(REGEX REPLACE "^record +([A-Za-z0-9_]+).*" "\\1" cls "${line}")
  list(APPEND PT_SCHEMA_SOURCES ${pt_out}/${cls}.cpp)
  list(APPEND pt_headers ${pt_out}/${cls}.h)
endforeach()

add_custom_command(
  OUTPUT ${PT_SCHEMA_SOURCES} ${pt_headers}
  COMMAND pt_schema_gen ${PT_SCHEMA_FILE} ${pt_out}
  DEPENDS pt_schema_gen ${PT_SCHEMA_FILE}
  COMMENT "Generating the report records from PTRecords.schema"
  VERBATIM)
add_custom_target(pulse_schema DEPENDS ${PT_SCHEMA_SOURCES} ${pt_headers})
