# Needs the desktop window: only where the GTK shell is built.
if(TARGET vorlo-bot AND VORLO_SHELL)
  vorlo_bench(page_start_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/page_start_bench.cpp)
  target_compile_definitions(page_start_bench PRIVATE VORLO_APP_EXE="$<TARGET_FILE:vorlo-bot>")
  add_dependencies(page_start_bench vorlo-bot)
endif()
