vorlo_bench(tvlink_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tvlink_bench.cpp
  LIBS vorlo_tvlink_core vorlo_fakes vorlo_exchange vorlo_membership)
