vorlo_bench(venue_entry_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/venue_entry_bench.cpp
  LIBS vorlo_bot_engine vorlo_venue vorlo_fakes)
