/*
 * Builds and copies data-set handles, storing the fields as given; neither `kind` nor `impl` is
 * checked, and a null `impl` yields a handle for which valid() is false.
 */
#include "platform/offlinedata/PCBOfflineDataRef.h"

#include "platform/offlinedata/PCBOfflineDataImpl.h"

#include <utility>

PCBOfflineDataRef::PCBOfflineDataRef() = default;

PCBOfflineDataRef::PCBOfflineDataRef(int id, std::string path1, std::string path2, std::string path3,
                                     int kind, std::shared_ptr<PCBOfflineDataImpl> impl)
    : id(id),
      path1(std::move(path1)),
      path2(std::move(path2)),
      path3(std::move(path3)),
      kind(kind),
      impl(std::move(impl)) {}

// Copying adds an owner; the data set goes when its last owner does.
PCBOfflineDataRef::PCBOfflineDataRef(const PCBOfflineDataRef& other) = default;

PCBOfflineDataRef& PCBOfflineDataRef::operator=(const PCBOfflineDataRef& other) = default;

PCBOfflineDataRef::~PCBOfflineDataRef() = default;
