# kvgen, the sample-data generator; its library also serves the tests and the benchmarks.
add_library(kv_sample STATIC ${CMAKE_CURRENT_SOURCE_DIR}/kvgen/sample_data.cpp)
target_include_directories(kv_sample PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/kvgen)
target_link_libraries(kv_sample PRIVATE kvfix_warnings PUBLIC kv_layout)
add_executable(kvgen ${CMAKE_CURRENT_SOURCE_DIR}/kvgen/kvgen.cpp)
target_link_libraries(kvgen PRIVATE kvfix_warnings kv_sample)
