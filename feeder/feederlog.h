#pragma once

#include <QLoggingCategory>

// talvex.feeder: what the feeder tells its owner (calls queued, uploaded,
// kept or rejected). On by default at info: it is a service's log.
Q_DECLARE_LOGGING_CATEGORY(lcFeeder)
