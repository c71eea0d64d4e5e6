# glyphtide_embed_assets(<target> <dist folder> [DEPENDS <files or stamps>...])
# Compresses every file of the folder into a generated source that defines
# shell::embedded_assets() and adds it to <target>. Without DEPENDS the folder's files are
# globbed at configure time (and re-checked on every build).
function(glyphtide_embed_assets target dist)
  cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_assets.cpp)
  set(files)
  if(NOT ARG_DEPENDS)
    file(GLOB_RECURSE files CONFIGURE_DEPENDS ${dist}/*)
  endif()
  add_custom_command(OUTPUT ${out}
    COMMAND embed_assets ${out} ${dist}
    DEPENDS embed_assets ${files} ${ARG_DEPENDS}
    COMMENT "Embedding the page files of ${dist}"
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src)
endfunction()
