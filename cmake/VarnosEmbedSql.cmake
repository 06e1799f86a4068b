# cmake -DROOT=<db folder> -DOUTPUT=<file.cpp> -DAXES=<four|six> -P VarnosEmbedSql.cmake
# Compiles the default database's SQL files into the program: schema/*.sql first, then
# content/*.sql, then the program's own content/<four|six>/*.sql, each in name order.
set(delimiter "vdbsql")
set(body "")
foreach(part schema content content/${AXES})
  file(GLOB files RELATIVE "${ROOT}" "${ROOT}/${part}/*.sql")
  list(SORT files)
  foreach(name ${files})
    file(READ "${ROOT}/${name}" text)
    string(FIND "${text}" ")${delimiter}\"" clash)
    if(NOT clash EQUAL -1)
      message(FATAL_ERROR "${name} contains the raw string delimiter")
    endif()
    string(APPEND body "      {\"${name}\", R\"${delimiter}(${text})${delimiter}\"},\n")
  endforeach()
endforeach()
file(WRITE "${OUTPUT}.tmp"
"// Generated from db/ by cmake/VarnosEmbedSql.cmake; do not edit.
#include \"database/manager/default_database.h\"

namespace rc {
namespace db {

const std::vector<DefaultDbScript>& DefaultDbScripts() {
  static const std::vector<DefaultDbScript> scripts = {
${body}  };
  return scripts;
}

}  // namespace db
}  // namespace rc
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
