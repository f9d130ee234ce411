/*
 * Defines the talvex.feeder category, shown from info up.
 */
#include "feeder/feederlog.h"

Q_LOGGING_CATEGORY(lcFeeder, "talvex.feeder", QtInfoMsg)
