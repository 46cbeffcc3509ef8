# Needs the desktop window: only where the GTK shell is built.
if(TARGET vorlo-bot AND VORLO_SHELL)
  pkg_check_modules(BARE_WINDOW_GTK REQUIRED IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1)
  add_executable(bare_window ${CMAKE_CURRENT_SOURCE_DIR}/bare_window.cpp)
  target_link_libraries(bare_window PRIVATE PkgConfig::BARE_WINDOW_GTK)
  vorlo_bench(page_start_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/page_start_bench.cpp)
  target_compile_definitions(page_start_bench PRIVATE VORLO_APP_EXE="$<TARGET_FILE:vorlo-bot>"
                                                      VORLO_BARE_WINDOW_EXE="$<TARGET_FILE:bare_window>")
  add_dependencies(page_start_bench vorlo-bot bare_window)
endif()
