# Embeds text files of the source tree into a library as generated sources of
# raw string literals, so the program carries them and never reads them from
# disk, and a changed file rebuilds only its generated source. Two forms:
#   mt_embed_migrations(): the numbered migration files
#     (src/core/migrations/vNNN_*.sql), the same schema texts in both programs;
#   mt_embed_text(): one file as the body of one function returning
#     std::string_view (the dictionaries the statement renderer reads).
#
# Included from a CMakeLists.txt it defines both functions; run with
# `cmake -P` it writes one generated source (the build steps below).

if(CMAKE_SCRIPT_MODE_FILE)
  # The text of `path` as a raw string literal.
  function(raw_literal path out)
    file(READ ${path} text)
    string(FIND "${text}" ")mttext\"" clash)
    if(NOT clash EQUAL -1)
      message(FATAL_ERROR "${path} contains the raw-string delimiter")
    endif()
    set(${out} "R\"mttext(${text})mttext\"" PARENT_SCOPE)
  endfunction()

  if(MODE STREQUAL "migrations")
    # OUTPUT and FILES (a ;-list, passed with "|" separators) given.
    string(REPLACE "|" ";" files "${FILES}")
    set(body "")
    foreach(path ${files})
      get_filename_component(name ${path} NAME)
      if(NOT name MATCHES "^v0*([0-9]+)_[a-z0-9_]+\\.sql$")
        message(FATAL_ERROR "Migration file name must be vNNN_words.sql: ${name}")
      endif()
      set(version ${CMAKE_MATCH_1})
      raw_literal(${path} literal)
      string(APPEND body "    {${version}, \"${name}\", ${literal}},\n")
    endforeach()
    string(CONCAT content
      "// Generated from src/core/migrations/*.sql by cmake/embed_texts.cmake.\n"
      "#include \"core/migration_files.hpp\"\n\n"
      "namespace mt {\n\n"
      "std::span<const MigrationFile> migration_files() {\n"
      "  static const MigrationFile files[] = {\n"
      "${body}"
      "  };\n"
      "  return files;\n"
      "}\n\n"
      "}  // namespace mt\n")
  elseif(MODE STREQUAL "text")
    # OUTPUT, FILE, HEADER (the declaring header), NAMESPACE and FUNCTION given.
    raw_literal(${FILE} literal)
    string(CONCAT content
      "// Generated from ${SOURCE_NAME} by cmake/embed_texts.cmake.\n"
      "#include \"${HEADER}\"\n\n"
      "namespace ${NAMESPACE} {\n\n"
      "std::string_view ${FUNCTION}() {\n"
      "  return ${literal};\n"
      "}\n\n"
      "}  // namespace ${NAMESPACE}\n")
  else()
    message(FATAL_ERROR "embed_texts.cmake: unknown MODE '${MODE}'")
  endif()
  file(WRITE ${OUTPUT}.tmp "${content}")
  file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
  file(REMOVE ${OUTPUT}.tmp)
  return()
endif()

set(MT_EMBED_TEXTS_SCRIPT ${CMAKE_CURRENT_LIST_FILE})

# Adds the generated source of every .sql file in `sql_dir` to `target`.
function(mt_embed_migrations target sql_dir)
  file(GLOB sql_files CONFIGURE_DEPENDS ${sql_dir}/*.sql)
  list(SORT sql_files)
  set(output ${CMAKE_CURRENT_BINARY_DIR}/migration_files.cpp)
  string(REPLACE ";" "|" joined "${sql_files}")
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DMODE=migrations -DOUTPUT=${output} "-DFILES=${joined}" -P ${MT_EMBED_TEXTS_SCRIPT}
    DEPENDS ${sql_files} ${MT_EMBED_TEXTS_SCRIPT}
    COMMENT "Embedding migration SQL"
    VERBATIM)
  target_sources(${target} PRIVATE ${output})
endfunction()

# Adds to `target` a source defining `std::string_view <namespace>::<function>()`
# that returns the bytes of `file`; `header` (as included from src/) declares it.
function(mt_embed_text target file header namespace function)
  file(RELATIVE_PATH source_name ${PROJECT_SOURCE_DIR} ${file})
  set(output ${CMAKE_CURRENT_BINARY_DIR}/${function}.cpp)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DMODE=text -DOUTPUT=${output} -DFILE=${file} -DSOURCE_NAME=${source_name}
      -DHEADER=${header} -DNAMESPACE=${namespace} -DFUNCTION=${function} -P ${MT_EMBED_TEXTS_SCRIPT}
    DEPENDS ${file} ${MT_EMBED_TEXTS_SCRIPT}
    COMMENT "Embedding ${source_name}"
    VERBATIM)
  target_sources(${target} PRIVATE ${output})
endfunction()
