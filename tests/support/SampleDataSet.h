#pragma once

#include "platform/offlinedata/PCBOfflineDataImpl.h"

#include <memory>

// A small learn set with every block loaded and every kind of record, each
// with values that differ from the defaults, for round trips and error cases.
std::shared_ptr<PCBOfflineDataImpl> makeSampleDataSet();
