# The replay benchmark: the real engine and replay deck in one process, with
# the tests' live stream server and sink recorder compiled in.
add_executable(bench_replay bench_replay.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/livestreamserver.cpp ${PROJECT_SOURCE_DIR}/tests/support/livestreamserver.h
  ${PROJECT_SOURCE_DIR}/tests/support/sinkrecorder.cpp ${PROJECT_SOURCE_DIR}/tests/support/sinkrecorder.h)
target_include_directories(bench_replay PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(bench_replay PRIVATE talvex_app)
talvex_strict(bench_replay)
