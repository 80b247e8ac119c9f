#pragma once
// The loading overlay: a full-window layer that swallows input, with a centred box holding a progress
// ring and the loading text.

#include <gtkmm/overlay.h>

#include "app/services/loading_service.h"

namespace vokra {

class LoadingOverlayGtk final : public LoadingOverlayPresenter {
 public:
  explicit LoadingOverlayGtk(Gtk::Overlay& overlay) : _overlay(overlay) {}
  bool insert(const std::string& text, const LoadingStyle& style) override;
  void update(const std::string& text) override;
  void remove() override;
  Gtk::Widget* layer() const { return _layer; }

 private:
  Gtk::Overlay& _overlay;
  Gtk::Widget* _layer = nullptr;
  Gtk::Label* _label = nullptr;
};

}  // namespace vokra
