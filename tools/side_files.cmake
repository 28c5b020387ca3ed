# The side-file compilers and the side files they make: data/kvlang.txt becomes KVLANG.LAN and
# data/kv_util.windows becomes KV_UTIL.IWF, next to the kvfix binary. A fault in a source
# (a character code page 437 lacks, a text too long for its place, a message number missing or
# given twice) fails the build.
set(side_file_sources ${CMAKE_CURRENT_LIST_DIR}/side_files/source_text.cpp)
add_executable(kvlang_compile ${CMAKE_CURRENT_LIST_DIR}/side_files/kvlang_compile.cpp ${side_file_sources})
add_executable(windows_compile ${CMAKE_CURRENT_LIST_DIR}/side_files/windows_compile.cpp ${side_file_sources})
foreach(tool kvlang_compile windows_compile)
  target_link_libraries(${tool} PRIVATE kvfix_warnings)
  set_target_properties(${tool} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)
endforeach()

set(kvfix_language_file ${CMAKE_BINARY_DIR}/KVLANG.LAN)
set(kvfix_window_file ${CMAKE_BINARY_DIR}/KV_UTIL.IWF)
add_custom_command(OUTPUT ${kvfix_language_file}
  COMMAND kvlang_compile ${CMAKE_SOURCE_DIR}/data/kvlang.txt ${kvfix_language_file}
  DEPENDS kvlang_compile ${CMAKE_SOURCE_DIR}/data/kvlang.txt
  COMMENT "Compiling the message texts into KVLANG.LAN")
add_custom_command(OUTPUT ${kvfix_window_file}
  COMMAND windows_compile ${CMAKE_SOURCE_DIR}/data/kv_util.windows ${kvfix_window_file}
  DEPENDS windows_compile ${CMAKE_SOURCE_DIR}/data/kv_util.windows
  COMMENT "Compiling the window definitions into KV_UTIL.IWF")
add_custom_target(kvfix_side_files ALL DEPENDS ${kvfix_language_file} ${kvfix_window_file})
add_dependencies(kvfix kvfix_side_files)
