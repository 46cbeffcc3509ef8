# vorlo_embed_assets(NAME DIR dir FUNCTION ns::fn [PLACEHOLDER dir]): a static
# library with every file of DIR Brotli-compressed into a generated source,
# reachable through `const AssetTable& ns::fn()`. When DIR has no index.html
# and a PLACEHOLDER is given, that folder is embedded instead, so a checkout
# without a front-end build still builds.
include_guard(GLOBAL)
pkg_check_modules(BROTLIENC REQUIRED IMPORTED_TARGET GLOBAL libbrotlienc)
# The compressing tool, vorlo_embed_tool, is built in tools/.

function(vorlo_embed_assets name)
  cmake_parse_arguments(ARG "" "DIR;FUNCTION;PLACEHOLDER" "" ${ARGN})
  # Globbing the wanted folder even when it is absent makes its later
  # appearance (or any new or removed file) re-run the configure step.
  file(GLOB_RECURSE _wanted CONFIGURE_DEPENDS ${ARG_DIR}/*)
  set(_dir ${ARG_DIR})
  set(_files ${_wanted})
  if(NOT EXISTS ${ARG_DIR}/index.html AND ARG_PLACEHOLDER)
    message(STATUS "${name}: ${ARG_DIR} has no index.html; embedding a placeholder page")
    set(_dir ${ARG_PLACEHOLDER})
    file(GLOB_RECURSE _files CONFIGURE_DEPENDS ${ARG_PLACEHOLDER}/*)
  endif()
  set(_out ${CMAKE_CURRENT_BINARY_DIR}/${name}.cpp)
  add_custom_command(
    OUTPUT ${_out}
    COMMAND vorlo_embed_tool ${_dir} ${_out} ${ARG_FUNCTION}
    DEPENDS vorlo_embed_tool ${_files}
    COMMENT "Embedding ${_dir}"
    VERBATIM)
  add_library(${name} STATIC ${_out})
  target_link_libraries(${name} PUBLIC vorlo_webview_assets)
endfunction()
