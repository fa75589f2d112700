#pragma once

// A transfer session with the remote listing's state cleared around each
// test and the listing hooks installed, for the listing tests that talk to
// a server.

#include "../transfer/TransferTestSupport.h"

#include "control/ControlHooks.h"
#include "listing/ListingCache.h"
#include "listing/RemoteListing.h"

namespace orven::test {

class ListingSessionFixture : public TransferFixture {
protected:
    void SetUp() override {
        TransferFixture::SetUp();
        remoteCommandFlags().reset();
        remoteLists() = RemoteLists();
        listingCache().clear();
        installListingHooks();
    }
    void TearDown() override {
        listingCache().clear();
        TransferFixture::TearDown();
    }
};

} // namespace orven::test
