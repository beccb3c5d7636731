# Debian has man pages and changelogs installed compressed with gzip -9n: -n
# leaves the file name and time stamp out, so that a file always compresses to
# the same bytes. The file itself stays in the build folder as it is.
#   tarvil_install_compressed(<file in the build folder> <destination>)
include_guard(GLOBAL)
find_program(TARVIL_GZIP gzip REQUIRED)

function(tarvil_install_compressed file destination)
  get_filename_component(name ${file} NAME)
  add_custom_command(OUTPUT ${file}.gz
                     COMMAND ${TARVIL_GZIP} -9nkf ${file}
                     DEPENDS ${file}
                     VERBATIM)
  add_custom_target(compress-${name} ALL DEPENDS ${file}.gz)
  install(FILES ${file}.gz DESTINATION ${destination})
endfunction()
