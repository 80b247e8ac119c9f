// A plain gtkmm window of the runner's size that prints one line after its first frame is drawn.
#include <gtkmm.h>

#include <iostream>

int main(int argc, char** argv) {
  auto app = Gtk::Application::create(argc, argv, "org.example.barewindow", Gio::APPLICATION_NON_UNIQUE);
  Gtk::Window window;
  window.set_title("bare");
  window.set_default_size(1280, 720);
  bool reported = false;
  window.signal_draw().connect_notify([&](const Cairo::RefPtr<Cairo::Context>&) {
    if (reported) return;
    reported = true;
    auto clock = window.get_frame_clock();
    g_signal_connect(clock->gobj(), "after-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer) {
      static bool once = false;
      if (once) return;
      once = true;
      std::cout << "[engine] first frame drawn" << std::endl;
    }), nullptr);
  }, true);
  return app->run(window);
}
