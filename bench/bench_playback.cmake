# The playback benchmark helper: the whole app beside mpv and gst-launch, with
# the tests' live stream server and sink recorder compiled in.
add_executable(bench_playback bench_playback.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/livestreamserver.cpp ${PROJECT_SOURCE_DIR}/tests/support/livestreamserver.h
  ${PROJECT_SOURCE_DIR}/tests/support/sinkrecorder.cpp ${PROJECT_SOURCE_DIR}/tests/support/sinkrecorder.h
  ${PROJECT_SOURCE_DIR}/tests/support/toneanalysis.cpp ${PROJECT_SOURCE_DIR}/tests/support/toneanalysis.h)
target_include_directories(bench_playback PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(bench_playback PRIVATE talvex_app)
talvex_strict(bench_playback)
