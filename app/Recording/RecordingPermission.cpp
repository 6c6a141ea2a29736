/*
 * Translates the permission manager's answer, one case to one case, into the result type of the
 * recording services.
 */
#include "Recording/RecordingPermission.hpp"

#include "Permissions/PermissionManager.hpp"

namespace movlark {

RecordingServices::PermissionResult ensureRecordingPermission() {
    using Result = RecordingServices::PermissionResult;
    switch (PermissionManager::ensureScreenCapturePermission()) {
    case PermissionCheckResult::granted: return Result::granted;
    case PermissionCheckResult::splashActive: return Result::splashShowing;
    case PermissionCheckResult::denied: return Result::alertNeeded;
    case PermissionCheckResult::waitFailed: return Result::notGranted;
    }
    // Reached only by a value outside the listed cases, which then counts as not granted.
    return Result::notGranted;
}

} // namespace movlark
