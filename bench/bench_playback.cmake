# The playback benchmark helper: the app's stream path beside mpv, with the
# live stream server, sink recorder and fakes of the tests compiled in.
add_executable(bench_playback bench_playback.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/livestreamserver.cpp ${PROJECT_SOURCE_DIR}/tests/support/livestreamserver.h
  ${PROJECT_SOURCE_DIR}/tests/support/sinkrecorder.cpp ${PROJECT_SOURCE_DIR}/tests/support/sinkrecorder.h
  ${PROJECT_SOURCE_DIR}/tests/support/toneanalysis.cpp ${PROJECT_SOURCE_DIR}/tests/support/toneanalysis.h
  ${PROJECT_SOURCE_DIR}/tests/support/fakestreambackend.cpp ${PROJECT_SOURCE_DIR}/tests/support/fakestreambackend.h
  ${PROJECT_SOURCE_DIR}/tests/support/recordingalertpresenter.cpp ${PROJECT_SOURCE_DIR}/tests/support/recordingalertpresenter.h
  ${PROJECT_SOURCE_DIR}/tests/support/recordingnowplaying.cpp ${PROJECT_SOURCE_DIR}/tests/support/recordingnowplaying.h)
target_include_directories(bench_playback PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(bench_playback PRIVATE talvex_app)
talvex_strict(bench_playback)
