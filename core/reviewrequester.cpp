/*
 * Logs each store-review request instead of showing a prompt.
 */
#include "core/reviewrequester.h"

#include "core/logging.h"

void LoggingReviewRequester::requestReview()
{
    qCInfo(lcApp) << "store review requested; no review prompt on this platform";
}
