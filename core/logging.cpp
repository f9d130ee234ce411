#include "core/logging.h"

Q_LOGGING_CATEGORY(lcApp, "talvex.app", QtWarningMsg)
Q_LOGGING_CATEGORY(lcStartup, "talvex.startup", QtWarningMsg)
Q_LOGGING_CATEGORY(lcPreferences, "talvex.preferences", QtWarningMsg)
Q_LOGGING_CATEGORY(lcDirectory, "talvex.directory", QtWarningMsg)
Q_LOGGING_CATEGORY(lcLibrary, "talvex.library", QtWarningMsg)
Q_LOGGING_CATEGORY(lcLocation, "talvex.location", QtWarningMsg)
Q_LOGGING_CATEGORY(lcMap, "talvex.map", QtWarningMsg)
Q_LOGGING_CATEGORY(lcMpris, "talvex.mpris", QtWarningMsg)
Q_LOGGING_CATEGORY(lcPlayback, "talvex.playback", QtWarningMsg)
Q_LOGGING_CATEGORY(lcWeb, "talvex.web", QtWarningMsg)
// Recording problems reach the user through the alert; the log only keeps
// the critical ones unless asked for more.
Q_LOGGING_CATEGORY(lcRecording, "talvex.recording", QtCriticalMsg)
Q_LOGGING_CATEGORY(lcWidgets, "talvex.visual", QtWarningMsg)
