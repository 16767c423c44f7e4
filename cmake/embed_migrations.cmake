# Embeds the numbered migration files (src/core/migrations/vNNN_*.sql) into a
# library as a generated source, so both programs carry the same schema texts
# and a changed .sql file rebuilds only that source.
#
# Included from a CMakeLists.txt it defines mt_embed_migrations(); run with
# `cmake -P` it writes the generated source (the build step below).

if(CMAKE_SCRIPT_MODE_FILE)
  # Script mode: OUTPUT and FILES (a ;-list, passed with "|" separators) given.
  string(REPLACE "|" ";" files "${FILES}")
  set(body "")
  foreach(path ${files})
    get_filename_component(name ${path} NAME)
    if(NOT name MATCHES "^v0*([0-9]+)_[a-z0-9_]+\\.sql$")
      message(FATAL_ERROR "Migration file name must be vNNN_words.sql: ${name}")
    endif()
    set(version ${CMAKE_MATCH_1})
    file(READ ${path} text)
    string(FIND "${text}" ")mtsql\"" clash)
    if(NOT clash EQUAL -1)
      message(FATAL_ERROR "${name} contains the raw-string delimiter")
    endif()
    string(APPEND body "    {${version}, \"${name}\", R\"mtsql(${text})mtsql\"},\n")
  endforeach()
  file(WRITE ${OUTPUT}.tmp
    "// Generated from src/core/migrations/*.sql by cmake/embed_migrations.cmake.\n"
    "#include \"core/migration_files.hpp\"\n\n"
    "namespace mt {\n\n"
    "std::span<const MigrationFile> migration_files() {\n"
    "  static const MigrationFile files[] = {\n"
    "${body}"
    "  };\n"
    "  return files;\n"
    "}\n\n"
    "}  // namespace mt\n")
  file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
  file(REMOVE ${OUTPUT}.tmp)
  return()
endif()

set(MT_EMBED_MIGRATIONS_SCRIPT ${CMAKE_CURRENT_LIST_FILE})

# Adds the generated source of every .sql file in `sql_dir` to `target`.
function(mt_embed_migrations target sql_dir)
  file(GLOB sql_files CONFIGURE_DEPENDS ${sql_dir}/*.sql)
  list(SORT sql_files)
  set(output ${CMAKE_CURRENT_BINARY_DIR}/migration_files.cpp)
  string(REPLACE ";" "|" joined "${sql_files}")
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DOUTPUT=${output} "-DFILES=${joined}" -P ${MT_EMBED_MIGRATIONS_SCRIPT}
    DEPENDS ${sql_files} ${MT_EMBED_MIGRATIONS_SCRIPT}
    COMMENT "Embedding migration SQL"
    VERBATIM)
  target_sources(${target} PRIVATE ${output})
endfunction()
