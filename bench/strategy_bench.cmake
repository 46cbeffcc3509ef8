vorlo_bench(strategy_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/strategy_bench.cpp LIBS vorlo_strategy_sim)
