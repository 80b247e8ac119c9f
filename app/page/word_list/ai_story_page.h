#pragma once
// The full-screen page "AI 单词小短文": the story as alternating English and Chinese blocks on one
// frosted card ("AI生成", then "英文原文" / "中文译文" over each block), the list's words in bold,
// every English word a tap that looks it up, and in the app bar the narrations that exist and
// "复制全文". It keeps no state: leaving it returns to the list unchanged.

#include <gtkmm/box.h>

#include <functional>
#include <string>

#include "app/state/word_list/word_list_export.h"

namespace vokra {

class AppRouter;

class AiStoryPage : public Gtk::Box {
 public:
  static constexpr const char* kTitle = "AI 单词小短文";

  // `setClipboard` default: the display's clipboard.
  explicit AiStoryPage(AiStoryPageInput input, std::function<void(const std::string&)> setClipboard = {});

 private:
  Gtk::Widget& storyCard(const std::string& story);
};

// Pushes the page on `router`.
void showAiStoryPage(AppRouter& router, AiStoryPageInput input);

}  // namespace vokra
