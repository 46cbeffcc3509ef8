vorlo_bench(pine_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/pine_bench.cpp LIBS vorlo_pine)
