# y3d_add_soname_links(<driver target> <name>...): after each build of the driver, symbolic links
# <dir>/sonames/<name> to it, <dir> being the driver's own directory. A program that loads a
# system library by one of these names (linked, or with dlopen) gets the driver when that folder
# comes first in LD_LIBRARY_PATH, as y3d_launch puts it.
function(y3d_add_soname_links target)
  foreach(name ${ARGN})
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E make_directory $<TARGET_FILE_DIR:${target}>/sonames
      COMMAND ${CMAKE_COMMAND} -E create_symlink ../$<TARGET_FILE_NAME:${target}>
              $<TARGET_FILE_DIR:${target}>/sonames/${name}
      VERBATIM)
  endforeach()
endfunction()
