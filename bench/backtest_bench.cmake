vorlo_bench(backtest_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/backtest_bench.cpp
            LIBS vorlo_strategy_robust)
