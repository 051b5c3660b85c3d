#pragma once

#include "core/engine/listing_refresher.h"

#include <QString>
#include <functional>

// The real refresher, with hooks that run as each request is about to go out and with
// each result.
class ObservedRefresher final : public ListingRefresher
{
public:
    using ListingRefresher::ListingRefresher;
    void RefreshListing(const QString& listingId, Done done) override
    {
        if (onRequest)
            onRequest(listingId);
        ListingRefresher::RefreshListing(listingId, [this, listingId, done = std::move(done)](const QString& result) {
            if (onResult)
                onResult(listingId, result);
            done(result);
        });
    }
    std::function<void(const QString&)> onRequest;
    std::function<void(const QString&, const QString&)> onResult;
};
