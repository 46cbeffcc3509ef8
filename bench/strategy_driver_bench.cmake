vorlo_bench(strategy_driver_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/strategy_driver_bench.cpp
            LIBS vorlo_strategy_sim vorlo_strategy_validate)
