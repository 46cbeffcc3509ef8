vorlo_bench(engine_tick_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/engine_tick_bench.cpp
  LIBS vorlo_bot_engine vorlo_telegram vorlo_fakes)
