#pragma once
// The desktop's notification service as the daily reminder needs it. On Linux notifications show at
// once through GNotification; nothing can be scheduled for later.

#include <cstdint>
#include <string>

#include "engine/async/task.h"

namespace vokra {

class NotificationBackend {
 public:
  virtual ~NotificationBackend() = default;
  // Each throws with the reason when the service cannot do it.
  virtual void initialize(const std::string& defaultActionName) = 0;
  virtual Task<void> show(int id, const std::string& title, const std::string& body) = 0;
  // `atUs`: epoch microseconds; `zone`: the zone the time was chosen in.
  virtual void schedule(int id, std::int64_t atUs, const std::string& zone, const std::string& title,
                        const std::string& body) = 0;
  virtual void cancel(int id) = 0;
};

// GNotification on the process's GApplication, shown only where the session bus has a notification
// service (a desktop notification daemon, GNOME Shell or the desktop portal).
class GNotificationBackend : public NotificationBackend {
 public:
  void initialize(const std::string& defaultActionName) override;
  Task<void> show(int id, const std::string& title, const std::string& body) override;
  void schedule(int id, std::int64_t atUs, const std::string& zone, const std::string& title,
                const std::string& body) override;
  void cancel(int id) override;
  // Whether the session bus has any of the names a GNotification can be delivered to (blocking).
  static bool serviceAvailable();
};

}  // namespace vokra
