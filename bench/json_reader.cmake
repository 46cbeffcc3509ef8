vorlo_bench(json_reader_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/json_reader_bench.cpp LIBS vorlo_platform)
