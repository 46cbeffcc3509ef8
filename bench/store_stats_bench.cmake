vorlo_bench(store_stats_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/store_stats_bench.cpp
  LIBS vorlo_store vorlo_fakes SQLite::SQLite3)
