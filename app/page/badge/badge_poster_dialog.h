#pragma once
// Turns an awarded badge into a poster: one card (the learner, the badge, its tier, category and
// description, a QR code of the download page) and three actions below it, each of which first
// paints the card into "<tmp>/badge_poster_<ms>.png" at three times its size.

#include <gtkmm/box.h>
#include <gtkmm/drawingarea.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/api/vo/user_vo.h"
#include "app/widget/dialog_kit.h"
#include "engine/async/task.h"
#include "engine/lifetime.h"
#include "engine/observable.h"

typedef struct _cairo cairo_t;

namespace vokra {

struct User;

// What the card shows.
struct BadgePosterData {
  std::string learnerName, dateText, badgeCode, badgeName, tier, category, description;
};
// The nickname (kept when empty), else the user name, else "自律学伴" without a user.
std::string badgePosterLearnerName(const User* user);
BadgePosterData badgePosterData(const UserBadgeVo& userBadge, const User* user);

inline constexpr double kBadgePosterWidth = 320;
double badgePosterHeight(cairo_t* cr, const BadgePosterData& data);
// Paints the card at 320 units wide from the context's origin; gives its height.
double paintBadgePoster(cairo_t* cr, const BadgePosterData& data, const std::string& qrText);
bool writeBadgePosterPng(const std::string& path, const BadgePosterData& data, double scale, const std::string& qrText);

class BadgePosterDialog : public Gtk::Box {
 public:
  explicit BadgePosterDialog(BadgePosterData data);
  ~BadgePosterDialog() override;

  // Opens the dialog for the badge over the window; a tap outside closes it.
  static std::shared_ptr<GeneralDialog> show(Gtk::Widget& context, const UserBadgeVo& userBadge,
                                             std::shared_ptr<User> learner = nullptr);
  bool isGenerating() const { return _isGenerating; }

  // Paints the card into a PNG file on a worker thread. Replaceable so that a test can hold it open.
  using PosterWriter = std::function<bool(const std::string& path, const BadgePosterData& data, double scale,
                                          const std::string& qrText)>;
  static inline PosterWriter posterWriter = writeBadgePosterPng;

 private:
  enum class Action { save, copy, share };
  void run(Action action);
  Task<void> runAction(Action action, engine::Lifetime::Token alive);
  Task<std::optional<std::string>> capturePosterToTempFile();
  void onWechatResponse(const nlohmann::json& response);

  BadgePosterData _data;
  bool _isGenerating = false;
  engine::Lifetime _lifetime;
  engine::Subscription _wechatSubscription;
  std::weak_ptr<GeneralDialog> _dialog;
};

}  // namespace vokra
