#pragma once

#include "Recording/RecordingServices.hpp"

namespace movlark {

// PermissionManager's gate as the recording controller reads it. Blocking; any thread.
RecordingServices::PermissionResult ensureRecordingPermission();

} // namespace movlark
