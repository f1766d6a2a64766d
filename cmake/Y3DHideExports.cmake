# y3d_hide_exports(<target> [names...]): removes the named exports of a shared library at link time
# (a linker version script), so tests can build a library that lacks an entry point.
function(y3d_hide_exports target)
  if(NOT ARGN)
    return()
  endif()
  list(JOIN ARGN "; " hidden)
  set(map ${CMAKE_CURRENT_BINARY_DIR}/${target}.map)
  file(WRITE ${map} "{ global: *; local: ${hidden}; };\n")
  target_link_options(${target} PRIVATE -Wl,--version-script=${map})
  set_target_properties(${target} PROPERTIES LINK_DEPENDS ${map})
endfunction()
