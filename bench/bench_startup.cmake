# The start-up benchmark helper (bench/run.d/startup.sh): a plain C program
# that forks the app and waits for its window on the X server. Built only
# where the X11 headers are present (libx11-dev).
find_package(X11 QUIET)
if(X11_FOUND)
  enable_language(C)
  add_executable(windowmapwait windowmapwait.c)
  target_link_libraries(windowmapwait PRIVATE X11::X11)
  target_compile_options(windowmapwait PRIVATE -Wall -Wextra -Wpedantic $<$<BOOL:${TALVEX_WERROR}>:-Werror>)
  set_target_properties(windowmapwait PROPERTIES C_STANDARD 11 C_STANDARD_REQUIRED ON)
endif()
