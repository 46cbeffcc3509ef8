# The real executable's start on a data folder with a long trade history.
if(TARGET vorlo-bot)
  vorlo_bench(start_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/start_bench.cpp
    LIBS vorlo_store vorlo_fakes)
  target_compile_definitions(start_bench PRIVATE VORLO_BOT_EXE="$<TARGET_FILE:vorlo-bot>")
  add_dependencies(start_bench vorlo-bot)
endif()
