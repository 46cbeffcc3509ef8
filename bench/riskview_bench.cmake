vorlo_bench(riskview_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/riskview_bench.cpp LIBS vorlo_riskview)
