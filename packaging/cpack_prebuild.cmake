# Run by cpack on the staged files, just before it packs them. The binaries are stripped as
# Debian strips them (no symbols, no compiler notes), and every file and directory gets one
# mode and one time whatever the checkout and the clock, so that a package made twice from
# one commit is the same bytes: the time is SOURCE_DATE_EPOCH (the commit's, from ./run
# package) when it is set.
set(stage "${CPACK_TEMPORARY_DIRECTORY}")
find_program(STRIP_PROGRAM strip REQUIRED)
find_program(TOUCH_PROGRAM touch REQUIRED)

file(GLOB_RECURSE entries LIST_DIRECTORIES true "${stage}/*")
foreach(entry IN LISTS entries)
  if(IS_DIRECTORY "${entry}")
    file(CHMOD "${entry}" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
         GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  elseif(entry MATCHES "/bin/[^/]+$")
    execute_process(COMMAND "${STRIP_PROGRAM}" --remove-section=.comment --remove-section=.note
                            "${entry}" COMMAND_ERROR_IS_FATAL ANY)
    file(CHMOD "${entry}" FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
         GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  else()
    file(CHMOD "${entry}" FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  endif()
endforeach()

if(DEFINED ENV{SOURCE_DATE_EPOCH})
  list(APPEND entries "${stage}")
  execute_process(COMMAND "${TOUCH_PROGRAM}" --no-dereference --date=@$ENV{SOURCE_DATE_EPOCH}
                          ${entries} COMMAND_ERROR_IS_FATAL ANY)
endif()
