/*
 * Builds a complete, scrollable reading page for a finished story in a single pass through the
 * constructor. The app bar's buttons are made first, then storyCard() splits the text into
 * language blocks and lays them out, and the result goes through a width limit and a scroller into
 * the scaffold. Colours are taken from the palette at that moment and aren't refreshed later. The
 * button handlers own copies of what they need and don't refer to the page. showAiStoryPage()
 * hands the router a builder, so the widgets are created when the router runs it.
 */
#include "app/page/word_list/ai_story_page.h"

#include <gtkmm.h>

#include "app/router/app_router.h"
#include "app/services/toast_util.h"
#include "app/state/word_list/ai_story_text.h"
#include "app/theme/dark_mode.h"
#include "app/widget/dialog_kit.h"
#include "app/widget/frame/app_app_bar.h"
#include "app/widget/frame/app_scaffold.h"
#include "app/widget/frame/frosted_glass_card.h"
#include "app/widget/max_width_bin.h"
#include "app/widget/router/router_view.h"
#include "app/widget/sentence_text_view.h"
#include "engine/async/runtime.h"

namespace vokra {

namespace {

// Upper limit for the text column, so lines don't stretch across a wide window. The column's 16 px
// border on both sides counts towards it, leaving at most 760 - 32 = 728 px for the card.
constexpr int kMaxStoryWidth = 760;

// An empty suffix gives a button with the icon alone, as for copying. Icon and text are white
// whatever the palette, since the button sits on the app bar.
Gtk::Button& barButton(const char* icon, const std::string& suffix, const std::string& tooltip, const std::string& name,
                       std::function<void()> onClick) {
  auto* b = Gtk::make_managed<Gtk::Button>();
  b->set_name(name);
  b->set_relief(Gtk::RELIEF_NONE);
  b->set_tooltip_text(tooltip);
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 0);
  row->pack_start(tintedIcon(icon, 20, Color(0xFFFFFFFF)), Gtk::PACK_SHRINK);
  if (!suffix.empty()) row->pack_start(cssLabel(suffix, "color: #FFFFFF; font-size: 13px; font-weight: bold;"), Gtk::PACK_SHRINK);
  b->add(*row);
  setWidgetCss(*b, "background-image: none; border: none; box-shadow: none; border-radius: 999px; padding: 6px 8px;");
  b->signal_clicked().connect([onClick = std::move(onClick)] { onClick(); });
  return *b;
}

// Starts a narration; it plays on the shared audio session and touches nothing of the page.
std::function<void()> narration(std::function<Task<void>()> play) {
  // Each click calls `play` again and returns without waiting for the narration to end. An empty
  // `play` makes the click do nothing.
  return [play = std::move(play)] {
    if (play) engine::detach(play());
  };
}

}  // namespace

// Everything is built here, so a later change to the input has no effect on a page already shown.
AiStoryPage::AiStoryPage(AiStoryPageInput input, std::function<void(const std::string&)> setClipboard)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL) {
  set_name("e2e_ai_story_page");
  // The default has to be filled in before the copy button's handler captures the function below.
  if (!setClipboard) setClipboard = [](const std::string& text) { Gtk::Clipboard::get()->set_text(text); };
  std::vector<Gtk::Widget*> actions;
  // The flags alone decide which narration buttons appear, English before Chinese; with both off,
  // only the copy button is left.
  if (input.enTtsEnabled)
    actions.push_back(&barButton("audio-volume-high-symbolic", " En", "播放英文配音", "e2e_ai_story_play_en",
                                 narration(input.playEnglish)));
  if (input.cnTtsEnabled)
    actions.push_back(&barButton("audio-volume-high-symbolic", " 中", "播放中文配音", "e2e_ai_story_play_cn",
                                 narration(input.playChinese)));
  // The story is captured by value because `input` ends with the constructor while the button
  // lives on. The copied text comes from clipboardText(), not straight from the raw story.
  actions.push_back(&barButton("edit-copy-symbolic", "", "复制全文", "e2e_ai_story_copy",
                               [setClipboard, story = input.storyContent] {
                                 setClipboard(ai_story::clipboardText(story));
                                 ToastUtil::info("已复制到剪贴板");
                               }));

  const auto palette = currentPalette();
  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 14);
  column->set_border_width(16);
  column->pack_start(storyCard(input.storyContent), Gtk::PACK_SHRINK);
  auto& hint = cssLabel("轻点文中单词即可查词", "color: " + cssOf(palette.textMuted) + "; font-size: 12px;",
                        "e2e_ai_story_hint");
  hint.set_halign(Gtk::ALIGN_CENTER);
  column->pack_start(hint, Gtk::PACK_SHRINK);
  auto* width = Gtk::make_managed<MaxWidthBin>(kMaxStoryWidth);
  width->add(*column);
  auto* scroll = Gtk::make_managed<Gtk::ScrolledWindow>();
  scroll->set_name("e2e_ai_story_scroll");
  // With no horizontal scrolling the content has to fit the window's width, so long paragraphs
  // wrap and only the height scrolls.
  scroll->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  scroll->add(*width);

  pack_start(*Gtk::make_managed<AppScaffold>(
                 AppScaffoldParts{.appBar = Gtk::make_managed<AppAppBar>(kTitle, actions), .body = scroll}),
             true, true);
  show_all();
}

// Returns a managed card that the caller has to pack. If the story yields no blocks, the card
// holds just the small label at the top.
Gtk::Widget& AiStoryPage::storyCard(const std::string& story) {
  const auto palette = currentPalette();
  auto* content = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 12);
  auto* label = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 4);
  label->pack_start(tintedIcon("starred-symbolic", 12, palette.textMuted), Gtk::PACK_SHRINK);
  label->pack_start(cssLabel("AI生成", "color: " + cssOf(palette.textMuted) + "; font-size: 11px;", "e2e_ai_story_label"),
                    Gtk::PACK_SHRINK);
  content->pack_start(*label, Gtk::PACK_SHRINK);

  const auto blocks = ai_story::splitIntoBlocks(story);
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const auto& block = blocks[i];
    // Lines go between blocks, not before the first: three blocks get two lines.
    if (i > 0) {
      auto* hairline = Gtk::make_managed<Gtk::Separator>(Gtk::ORIENTATION_HORIZONTAL);
      hairline->set_margin_top(4);
      hairline->set_margin_bottom(4);
      content->pack_start(*hairline, Gtk::PACK_SHRINK);
    }
    auto* view = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 12);
    view->set_name(block.isChinese ? "e2e_ai_story_block_cn" : "e2e_ai_story_block_en");
    auto& heading = cssLabel(block.isChinese ? "中文译文" : "英文原文",
                             "color: " + cssOf(palette.primary) + "; font-size: 13px; font-weight: bold;",
                             "e2e_ai_story_heading");
    heading.set_halign(Gtk::ALIGN_START);
    view->pack_start(heading, Gtk::PACK_SHRINK);
    for (const auto& paragraph : block.paragraphs) {
      // The two languages use different text builders. Chinese is set smaller with a larger
      // line-height factor, 14.5 with 1.85 against 17 with 1.75 for English, and in the secondary
      // text colour so that the original stands out from its translation.
      if (block.isChinese) {
        auto& text = makeChineseSpanText(paragraph, {.color = palette.textSecondary, .fontSize = 14.5});
        text.setLineHeight(1.85);
        text.set_name("e2e_ai_story_paragraph_cn");
        view->pack_start(text, Gtk::PACK_SHRINK);
      } else {
        auto& text = makeEnglishSpanText(paragraph, "", {.color = palette.textPrimary, .fontSize = 17, .lineHeight = 1.75});
        text.set_name("e2e_ai_story_paragraph_en");
        view->pack_start(text, Gtk::PACK_SHRINK);
      }
    }
    content->pack_start(*view, Gtk::PACK_SHRINK);
  }

  auto* card = Gtk::make_managed<FrostedGlassCard>();
  card->set_name("e2e_ai_story_card");
  card->setChild(*content);
  return *card;
}

// The builder keeps the input and passes the page a copy, so running it more than once gives the
// same page each time.
void showAiStoryPage(AppRouter& router, AiStoryPageInput input) {
  router.pushPage(AiStoryPage::kTitle, ScreenBuilder([input = std::move(input)](const RoutePage&) -> Gtk::Widget* {
                    return Gtk::make_managed<AiStoryPage>(input);
                  }));
}

}  // namespace vokra
