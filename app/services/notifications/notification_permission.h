#pragma once
// The platform's notification permission: its status, a request for it, and the app's page in the
// system settings. Asked on the channel "vokra/notification_permission"; nothing answers on the Linux
// desktop, so every call fails with the channel's missing-implementation error.

#include "engine/async/task.h"

namespace vokra {

enum class NotificationPermissionStatus { granted, limited, provisional, denied, permanentlyDenied, restricted };

// Granted, limited and provisional let notifications through.
inline bool allowsNotifications(NotificationPermissionStatus s) {
  return s == NotificationPermissionStatus::granted || s == NotificationPermissionStatus::limited ||
         s == NotificationPermissionStatus::provisional;
}

class NotificationPermission {
 public:
  virtual ~NotificationPermission() = default;
  virtual Task<NotificationPermissionStatus> status() = 0;
  virtual Task<NotificationPermissionStatus> request() = 0;
  virtual Task<void> openAppSettings() = 0;

  // The platform's, over the channel.
  static NotificationPermission& platform();
  static constexpr const char* kChannel = "vokra/notification_permission";
};

}  // namespace vokra
