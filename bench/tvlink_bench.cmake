vorlo_bench(tvlink_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tvlink_bench.cpp
  LIBS vorlo_app_state vorlo_fakes)
