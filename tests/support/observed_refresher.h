#pragma once

#include "engine/listing_refresher.h"

#include <QString>
#include <functional>

// The real refresher, with a hook that runs as each request is about to go out.
class ObservedRefresher final : public ListingRefresher
{
public:
    using ListingRefresher::ListingRefresher;
    QString RefreshListing(const QString& listingId) override
    {
        if (onRequest)
            onRequest(listingId);
        return ListingRefresher::RefreshListing(listingId);
    }
    std::function<void(const QString&)> onRequest;
};
