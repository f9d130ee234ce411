#pragma once

#include <QLoggingCategory>

// The app's logging categories, one per subsystem, each defined once (in
// logging.cpp). Enable one with QT_LOGGING_RULES, e.g.
// "talvex.playback.debug=true".
Q_DECLARE_LOGGING_CATEGORY(lcApp)          // talvex.app: the review prompt, the single instance
Q_DECLARE_LOGGING_CATEGORY(lcStartup)      // talvex.startup: launch timings
Q_DECLARE_LOGGING_CATEGORY(lcPreferences)  // talvex.preferences
Q_DECLARE_LOGGING_CATEGORY(lcDirectory)    // talvex.directory: endpoints and answers
Q_DECLARE_LOGGING_CATEGORY(lcLibrary)      // talvex.library: favourites and recents
Q_DECLARE_LOGGING_CATEGORY(lcLocation)     // talvex.location
Q_DECLARE_LOGGING_CATEGORY(lcMap)          // talvex.map: the tile cache
Q_DECLARE_LOGGING_CATEGORY(lcMpris)        // talvex.mpris: the desktop's media controls
Q_DECLARE_LOGGING_CATEGORY(lcPlayback)     // talvex.playback: streams, the player screen
Q_DECLARE_LOGGING_CATEGORY(lcWeb)          // talvex.web: the in-app web page
Q_DECLARE_LOGGING_CATEGORY(lcRecording)    // talvex.recording: microphone and encoder
Q_DECLARE_LOGGING_CATEGORY(lcWidgets)      // talvex.visual: images and drawing
