#pragma once
// The agreement line of both logins: a round tick box, "同意 ", the link "《用户协议》", " 与 " and the
// link "《隐私政策》". A tap on a link opens its document; a tap anywhere else on the line toggles.

#include <gtkmm.h>

#include <functional>
#include <string>

#include "app/theme/app_theme.h"

namespace vokra {

// The tick box: filled with the primary colour and a white check when ticked, a grey ring when not;
// a change animates over 200 ms.
class AgreementTickBox : public Gtk::DrawingArea {
 public:
  static constexpr int kSize = 18;
  explicit AgreementTickBox(Color primary);
  void setTicked(bool ticked);
  bool ticked() const { return _ticked; }
  void setPrimary(Color primary);

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  bool onTick(const Glib::RefPtr<Gdk::FrameClock>& clock);
  Color _primary;
  bool _ticked = false;
  double _shown = 0;  // 0 unticked .. 1 ticked
  double _from = 0;
  gint64 _startUs = 0;
  guint _tickId = 0;
};

struct AgreementLineActions {
  std::function<void()> toggle;
  std::function<void()> openProtocol;
  std::function<void()> openPrivacy;
};

class AgreementLine : public Gtk::EventBox {
 public:
  // Widget names: <prefix>_agreement (the line), _agreement_box, _agreement_text ("同意 "), _protocol_link,
  // _privacy_link.
  AgreementLine(const std::string& namePrefix, const AppThemeConfig& palette, AgreementLineActions actions);
  void setTicked(bool ticked) { _box->setTicked(ticked); }
  bool ticked() const { return _box->ticked(); }

 private:
  AgreementTickBox* _box;
  AgreementLineActions _actions;
};

}  // namespace vokra
