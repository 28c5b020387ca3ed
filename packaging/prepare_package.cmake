# Runs inside CPack on the staging tree, before the package is made: the program stripped as
# Debian strips it, the manual page compressed as Debian compresses it, and /usr/share/doc/kvfix
# with the README, the copyright file and the changelog, whose latest entry must be the version
# being packaged.
set(source ${CPACK_KVFIX_SOURCE_DIR})
set(share "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/share")
set(staged_man "${share}/man/man1/kvfix.1")
if(NOT EXISTS "${staged_man}")
  message(FATAL_ERROR "the staging tree holds no ${staged_man}")
endif()
set(doc "${share}/doc/kvfix")
set(program "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/lib/kvfix/kvfix")

file(STRINGS "${source}/packaging/debian/changelog" first_line LIMIT_COUNT 1)
string(REGEX MATCH "^kvfix \\(([^)]*)\\)" entry "${first_line}")
if(NOT CMAKE_MATCH_1 STREQUAL CPACK_PACKAGE_VERSION)
  message(FATAL_ERROR "the latest entry of packaging/debian/changelog is for version "
                      "'${CMAKE_MATCH_1}'; add one for ${CPACK_PACKAGE_VERSION}, "
                      "the version being packaged")
endif()

# gzip -9n: the best compression, and no name or time stamp, so the same page gives the same bytes.
function(compress_into input output)
  execute_process(COMMAND gzip -9n -c "${input}" OUTPUT_FILE "${output}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip -9n ${input} failed: ${status}")
  endif()
  file(CHMOD "${output}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endfunction()

# The debugging symbols and the sections no program needs at run time go.
execute_process(COMMAND "${CPACK_KVFIX_STRIP}" --remove-section=.comment --remove-section=.note
                        "${program}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${CPACK_KVFIX_STRIP} ${program} failed: ${status}")
endif()

compress_into("${staged_man}" "${staged_man}.gz")
file(REMOVE "${staged_man}")

file(MAKE_DIRECTORY "${doc}")
file(COPY "${source}/README.md" "${source}/packaging/debian/copyright" DESTINATION "${doc}"
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
compress_into("${source}/packaging/debian/changelog" "${doc}/changelog.gz")

# Every directory 0755, whatever the umask of the one who builds the package (the files have
# their modes from the install rules and from above).
file(GLOB_RECURSE staged LIST_DIRECTORIES true "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
foreach(path IN LISTS staged)
  if(IS_DIRECTORY "${path}" AND NOT IS_SYMLINK "${path}")
    file(CHMOD "${path}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
      WORLD_READ WORLD_EXECUTE)
  endif()
endforeach()
