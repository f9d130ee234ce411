#pragma once

// Asks the platform to offer the user a store review. Whether anything
// appears is the platform's call; callers rely on no result.
class ReviewRequester
{
public:
    virtual ~ReviewRequester() = default;
    virtual void requestReview() = 0;
};

// The desktop has no store-review prompt: the request is only logged
// (category "talvex.app").
class LoggingReviewRequester final : public ReviewRequester
{
public:
    void requestReview() override;
};
