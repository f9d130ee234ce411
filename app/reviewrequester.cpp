/*
 * Answers a store review request with an info-level log line and nothing else.
 */
#include "app/reviewrequester.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcReview, "talvex.app", QtWarningMsg)

void LoggingReviewRequester::requestReview()
{
    qCInfo(lcReview) << "store review requested; no review prompt on this platform";
}
