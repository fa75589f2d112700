#pragma once

// ListingEntry lives with the connection interface (control/ListingEntry.h).

#include "control/ListingEntry.h"
