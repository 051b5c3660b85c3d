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
    QString RefreshListing(const QString& listingId) override
    {
        if (onRequest)
            onRequest(listingId);
        const QString result = ListingRefresher::RefreshListing(listingId);
        if (onResult)
            onResult(listingId, result);
        return result;
    }
    std::function<void(const QString&)> onRequest;
    std::function<void(const QString&, const QString&)> onResult;
};
