/*
 * Builds the screen for switching local AI on and off, as a plain notice for ordinary users or as
 * a scrolling column of cards for administrators. The admin view is built whole, with parts for
 * every situation, and update() then shows, hides and fills them from AiActivationState. Clicks go
 * to the state, and its listener leads back to update(). Colours are written into the widgets
 * while they are built, so a theme change throws the body away, builds it again and replaces the
 * stored widget pointers.
 */
#include "app/page/ai_activation/ai_activation_page.h"

#include "app/widget/admin/confirm_dialog.h"
#include "app/widget/dialog_kit.h"
#include "app/widget/frame/app_app_bar.h"
#include "app/widget/router/router_view.h"
#include "engine/async/runtime.h"

namespace vokra {

namespace {

// These colours do not come from the page's look, so light and dark mode share them. The tinted
// cards use them at full strength for the accent and at 10 or 12 percent for the fill.
constexpr Color kActiveGreen{0xFF43A047};
constexpr Color kFailedRed{0xFFE53935};
constexpr Color kPendingOrange{0xFFFB8C00};
constexpr Color kLockGrey{0xFF9E9E9E};

// GTK centres label text by default, which shows as soon as a label is wider than its text. The
// cards stack labels in columns, so these start at the left edge.
Gtk::Label& aiLabel(const std::string& text, const std::string& css, const std::string& name = {}) {
  auto& l = styledLabel(text, css, name);
  l.set_xalign(0);
  return l;
}

// A button whose content is a symbol and its label; colours set on the content reach both.
Gtk::Button& symbolButton(const std::string& symbol, const std::string& label, const std::string& name) {
  auto* b = Gtk::make_managed<Gtk::Button>();
  b->set_name(name);
  b->set_relief(Gtk::RELIEF_NONE);
  // The box is the button's single child, so get_child() returns it and one style on it colours
  // symbol and text together. outlinedButton() and styleSegment() rely on this.
  auto* content = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 6);
  content->set_halign(Gtk::ALIGN_CENTER);
  content->pack_start(*Gtk::make_managed<Gtk::Label>(symbol), false, false);
  auto* text = Gtk::make_managed<Gtk::Label>(label);
  // The text gets its own name derived from the button's, such as e2e_ai_repair_label for
  // e2e_ai_repair, so it can be found apart from the symbol.
  text->set_name(name + "_label");
  content->pack_start(*text, false, false);
  b->add(*content);
  return *b;
}

}  // namespace

// The order of steps counts: the admin flag is read before buildBody() chooses a view by it, the
// prompts and listeners are in place before initState(), and initState() comes last so that
// whatever it reports meets a finished page.
AiActivationPage::AiActivationPage(std::shared_ptr<AiActivationState> state, DarkMode& holder)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), _state(std::move(state)), _holder(holder), _look(AiPageLook::of(holder)) {
  set_name("e2e_ai_activation_page");
  pack_start(*Gtk::make_managed<AppAppBar>("AI 助教", std::vector<Gtk::Widget*>{}, nullptr, nullptr, holder), false,
             false);
  pack_start(_body, true, true);
  // Read once and kept, so a theme rebuild gives the same kind of view as before, and a change of
  // role while the page is open does not switch it.
  _admin = _state->isAdmin();
  // The state asks for confirmation through this callback and needs no knowledge of dialogs. It
  // captures nothing from the page, so holding it longer than the page does no harm.
  _state->setPrompts({.confirmDeactivate = [](std::string text) {
    return confirmDialog("确认反激活", std::move(text), "确认反激活", true);
  }});
  buildBody();
  _stateSub = _state->listen([this] { update(); });
  // The look is replaced before the rebuild because the builders read their colours from it.
  // Calling update() alone would leave the old colours in texts and cards.
  _holderSub = _holder.listen([this] {
    _look = AiPageLook::of(_holder);
    buildBody();
  });
  // Parts that update() controls are excluded from show_all(), so this does not bring back what
  // the first build has already hidden.
  show_all();
  update();
  _state->initState();
}

// The subscriptions go first, so that a notification sent during dispose() cannot call update() on
// a page that is being taken apart.
AiActivationPage::~AiActivationPage() {
  _stateSub.reset();
  _holderSub.reset();
  _state->dispose();
}

// Clearing the body destroys the old widgets while the members still point to them. Nothing may
// use those members until the builders have set them again, which is why update() comes last.
void AiActivationPage::buildBody() {
  clearChildren(_body);
  setWidgetCss(_body, "background-color: " + cssOf(_look.page) + ";");
  _body.pack_start(_admin ? buildAdminView() : buildLockNotice(), true, true);
  _body.show_all();
  // Freshly built widgets have blank value texts and their switchable parts still visible. This
  // puts the current state into them before they are drawn.
  update();
}

// Contains nothing that depends on the activation state, so no widget pointer is kept and update()
// returns early for this view.
Gtk::Widget& AiActivationPage::buildLockNotice() {
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 12);
  box->set_name("e2e_ai_lock_notice");
  box->set_halign(Gtk::ALIGN_CENTER);
  box->set_valign(Gtk::ALIGN_CENTER);
  auto& lock = tintedIcon("changes-prevent-symbolic", 64, kLockGrey);
  lock.set_name("e2e_ai_lock_icon");
  box->pack_start(lock, false, false);
  box->pack_start(cssLabel("目前 AI 功能仅对管理员开放", AiPageLook::textCss(_look.text, 18, true), "e2e_ai_lock_title"),
                  false, false);
  box->pack_start(cssLabel("如有疑问请联系管理员", AiPageLook::textCss(_look.muted, 14), "e2e_ai_lock_hint"), false,
                  false);
  return *box;
}

// The five builders must run before the loop below, because they set the pointers it goes through.
// Both the activated and the not activated view are placed in the column, and update() leaves one
// of them visible.
Gtk::Widget& AiActivationPage::buildAdminView() {
  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 16);
  column->set_margin_start(16);
  column->set_margin_end(16);
  column->set_margin_top(16);
  column->set_margin_bottom(24);
  column->pack_start(buildIntroCard(), false, false);
  column->pack_start(buildArchitectureCard(), false, false);
  column->pack_start(buildActivatedView(), false, false);
  column->pack_start(buildNotActivatedView(), false, false);
  column->pack_start(buildRequirementsCard(), false, false);
  // What update() shows and hides keeps its children shown; the page's show_all leaves it alone.
  for (Gtk::Widget* w : std::initializer_list<Gtk::Widget*>{
           _architectureCard, _activatedView, _notActivatedView, _repairButton, _mainSpinner, _profileChoice,
           _statusCard, _downloadBox, _errorCard, _benchmarkSpinner, _benchmarkLink, _currentModelRow}) {
    // This must precede the next line: once a widget is marked no-show-all, show_all() on it has
    // no effect and its children would stay hidden.
    w->show_all();
    w->set_no_show_all(true);
  }
  auto* scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
  scroller->set_name("e2e_ai_activation_content");
  // Without horizontal scrolling the column has to fit the window's width, while its height may
  // grow past the window and scroll.
  scroller->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  scroller->add(*column);
  return *scroller;
}

// One row of the intro card. The icon is held at the top, beside the title, instead of sinking to
// the middle when the description takes several lines.
Gtk::Box& AiActivationPage::featureItem(const std::string& symbol, const std::string& title,
                                        const std::string& description) {
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 12);
  auto& icon = cssLabel(symbol, AiPageLook::textCss(_look.text, 22));
  icon.set_valign(Gtk::ALIGN_START);
  row->pack_start(icon, false, false);
  auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
  texts->pack_start(aiLabel(title, AiPageLook::textCss(_look.text, 15, true)), false, false);
  texts->pack_start(aiLabel(description, AiPageLook::textCss(_look.muted, 13)), false, false);
  row->pack_start(*texts, true, true);
  return *row;
}

// Fixed text throughout. Its colours come from the look, so it changes on a rebuild and not in
// update().
Gtk::Widget& AiActivationPage::buildIntroCard() {
  auto& card = aiCard(_look, "e2e_ai_intro_card", 12);
  auto* heading = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 10);
  heading->pack_start(cssLabel("🧠", AiPageLook::textCss(_look.text, 28)), false, false);
  heading->pack_start(cssLabel("AI 智能解释", AiPageLook::textCss(_look.text, 20, true)), false, false);
  card.pack_start(*heading, false, false);
  card.pack_start(aiLabel("激活 AI 功能后，你将获得：", AiPageLook::textCss(_look.muted, 14)), false, false);
  card.pack_start(featureItem("🧠", "智能单词解释", "基于词根词缀、近义词反义词进行深度解析"), false, false);
  card.pack_start(featureItem("💬", "AI对话助教", "支持多轮对话，解答学习疑问，提供个性化指导"), false, false);
  card.pack_start(featureItem("🎓", "学习陪伴", "智能鼓励与提醒，营造轻松愉快的学习氛围"), false, false);
  card.pack_start(featureItem("🛡️", "隐私保护", "完全本地运行，数据不上网，保护个人学习隐私"), false, false);
  return card;
}

// Built on supported machines as well, since the page decides by visibility alone: update() shows
// the card when the state reports an unsupported architecture.
Gtk::Widget& AiActivationPage::buildArchitectureCard() {
  auto& card = aiTintedCard(kPendingOrange.withOpacity(0.12), kPendingOrange, "e2e_ai_architecture_card");
  auto* heading = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  heading->pack_start(cssLabel("ℹ️", AiPageLook::textCss(kPendingOrange, 18)), false, false);
  heading->pack_start(cssLabel("架构兼容性提示", AiPageLook::textCss(kPendingOrange, 16, true)), false, false);
  card.pack_start(*heading, false, false);
  card.pack_start(aiLabel("AI 推理引擎目前仅支持 Apple Silicon (M1/M2/M3) Mac。\n\n检测到你的设备为 Intel Mac，暂时无法使用本地 AI 功能。",
                          AiPageLook::textCss(_look.text, 14)),
                  false, false);
  _architectureCard = &card;
  return card;
}

// The frame is styled on the button and the text on its content box, so one colour argument
// reaches both. The fill is made transparent so that the page's background shows through.
Gtk::Button& AiActivationPage::outlinedButton(const std::string& symbol, const std::string& label, Color colour,
                                             const std::string& name) {
  auto* b = &symbolButton(symbol, label, name);
  setWidgetCss(*b, "background-image: none; background-color: transparent; border: 1px solid " + cssOf(colour) +
                       "; border-radius: 12px; padding: 10px 16px;");
  if (auto* child = b->get_child()) setWidgetCss(*child, AiPageLook::textCss(colour, 15, true));
  return *b;
}

Gtk::Widget& AiActivationPage::buildActivatedView() {
  auto* view = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 12);
  view->set_name("e2e_ai_activated_view");
  auto& card = aiTintedCard(kActiveGreen.withOpacity(0.12), kActiveGreen, "e2e_ai_activated_card");
  auto* heading = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  heading->pack_start(cssLabel("✅", AiPageLook::textCss(kActiveGreen, 22)), false, false);
  heading->pack_start(cssLabel("AI 功能已激活", AiPageLook::textCss(kActiveGreen, 17, true)), false, false);
  card.pack_start(*heading, false, false);
  card.pack_start(aiLabel("你现在可以在单词详情页使用 AI 解释和对话功能", AiPageLook::textCss(_look.text, 14)), false,
                  false);
  view->pack_start(card, false, false);
  // The blue is picked by the theme at build time, a lighter shade on dark and a stronger one on
  // light, so that the text stays readable on either background.
  _repairButton = &outlinedButton("🔧", "修复AI运行时问题", _look.dark ? Color(0xFF90CAF9) : Color(0xFF1E88E5),
                                  "e2e_ai_repair");
  // The repair runs as a detached task, so the click handler returns at once and the window keeps
  // responding.
  _repairButton->signal_clicked().connect([this] { engine::detach(_state->fixAiRuntime()); });
  view->pack_start(*_repairButton, false, false);
  // This button is missing from the show and hide list in buildAdminView() because update()
  // changes its sensitivity and not its own visibility. It appears and disappears with the view
  // around it.
  _uninstallButton = &outlinedButton("🗑", "从本地彻底卸载 AI 功能", kFailedRed, "e2e_ai_uninstall");
  _uninstallButton->signal_clicked().connect([this] { engine::detach(_state->deactivateAi()); });
  view->pack_start(*_uninstallButton, false, false);
  _activatedView = view;
  return *view;
}

// Both variants write the same set of properties, so changing from one to the other leaves nothing
// of the earlier style behind. The selected one has an 18 percent fill of the primary colour and
// bold text in that colour.
void AiActivationPage::styleSegment(Gtk::Button& b, bool selected) {
  const Color primary = currentPalette().primary;
  setWidgetCss(b, "background-image: none; box-shadow: none; border: 1px solid " + cssOf(primary) +
                      "; border-radius: 10px; padding: 8px 6px; background-color: " +
                      (selected ? cssOf(primary.withOpacity(0.18)) : std::string("transparent")) + ";");
  if (auto* child = b.get_child()) setWidgetCss(*child, AiPageLook::textCss(selected ? primary : _look.text, 14, selected));
}

// Holds the start button, the model choice, the progress card and the error card together. Texts
// that depend on the state are created empty or with a default here and filled by update().
Gtk::Widget& AiActivationPage::buildNotActivatedView() {
  auto* view = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 12);
  view->set_name("e2e_ai_not_activated_view");

  _mainButton = Gtk::make_managed<Gtk::Button>();
  _mainButton->set_name("e2e_ai_activate");
  _mainButton->set_relief(Gtk::RELIEF_NONE);
  setWidgetCss(*_mainButton, "background-image: none; background-color: " + cssOf(currentPalette().primary) +
                                 "; border-radius: 14px; border: none; padding: 12px 16px;");
  auto* inner = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  inner->set_halign(Gtk::ALIGN_CENTER);
  // Spinner and rocket share the place before the label. update() shows one of them at a time, so
  // the button keeps its layout while its symbol changes.
  _mainSpinner = Gtk::make_managed<Gtk::Spinner>();
  _mainSpinner->set_size_request(18, 18);
  setWidgetCss(*_mainSpinner, "color: #ffffff;");
  _mainRocket = &cssLabel("🚀", AiPageLook::textCss(Color(0xFFFFFFFF), 16));
  _mainLabel = &cssLabel("立即激活", AiPageLook::textCss(Color(0xFFFFFFFF), 16, true), "e2e_ai_activate_label");
  inner->pack_start(*_mainSpinner, false, false);
  inner->pack_start(*_mainRocket, false, false);
  inner->pack_start(*_mainLabel, false, false);
  _mainButton->add(*inner);
  _mainButton->signal_clicked().connect([this] { _state->activateAi(); });
  view->pack_start(*_mainButton, false, false);

  auto* choice = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 8);
  choice->set_name("e2e_ai_profile_choice");
  choice->pack_start(aiLabel("选择模型版本", AiPageLook::textCss(_look.text, 15, true)), false, false);
  auto* segments = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  // Equal widths keep the two choices the same size although their captions differ in length.
  segments->set_homogeneous(true);
  _liteSegment = &symbolButton("⚡", "基础版 (推荐)", "e2e_ai_profile_lite");
  _fullSegment = &symbolButton("✨", "高级版 (需强劲配置)", "e2e_ai_profile_full");
  // The segments get no selected or plain style here. styleSegment() applies it from update(), so
  // a build must be followed by an update before the buttons look right.
  for (auto [b, profile] : {std::pair{_liteSegment, AiModelProfile::mobileLite},
                            std::pair{_fullSegment, AiModelProfile::desktopFull}}) {
    b->set_relief(Gtk::RELIEF_NONE);
    // The capture is written as an initialiser because C++17 does not let a lambda capture a
    // structured binding by name. Each button thus keeps its own copy of the profile.
    b->signal_clicked().connect([this, profile = profile] { _state->selectProfile(profile); });
    segments->pack_start(*b, true, true);
  }
  choice->pack_start(*segments, false, false);
  _explanation = &aiLabel("", AiPageLook::textCss(_look.muted, 13), "e2e_ai_profile_text");
  choice->pack_start(*_explanation, false, false);
  _profileChoice = choice;
  view->pack_start(*choice, false, false);

  auto& status = aiTintedCard(kActiveGreen.withOpacity(0.10), kActiveGreen, "e2e_ai_status_card");
  auto* statusRow = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 10);
  auto* statusSpinner = Gtk::make_managed<Gtk::Spinner>();
  statusSpinner->set_size_request(18, 18);
  setWidgetCss(*statusSpinner, "color: " + cssOf(kActiveGreen) + ";");
  // Started once and left running: the card around it is visible only while the state is busy, so
  // update() has no need to start or stop it.
  statusSpinner->start();
  statusRow->pack_start(*statusSpinner, false, false);
  _statusText = &aiLabel("", AiPageLook::textCss(_look.text, 14), "e2e_ai_status_text");
  statusRow->pack_start(*_statusText, true, true);
  status.pack_start(*statusRow, false, false);
  auto* download = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 4);
  _downloadBar = Gtk::make_managed<Gtk::ProgressBar>();
  download->pack_start(*_downloadBar, false, false);
  auto* downloadTexts = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  _downloadPercent = &cssLabel("", AiPageLook::textCss(_look.muted, 12));
  _downloadBytes = &cssLabel("", AiPageLook::textCss(_look.muted, 12));
  downloadTexts->pack_start(*_downloadPercent, false, false);
  // Packed from the end, so the byte count sits at the right edge and the percentage at the left,
  // under the two ends of the bar.
  downloadTexts->pack_end(*_downloadBytes, false, false);
  download->pack_start(*downloadTexts, false, false);
  _downloadBox = download;
  // The download part sits inside the status card, so it is seen only when both are visible.
  // Hiding the card hides it whatever its own flag says.
  status.pack_start(*download, false, false);
  _statusCard = &status;
  view->pack_start(status, false, false);

  auto& error = aiTintedCard(kFailedRed.withOpacity(0.10), kFailedRed, "e2e_ai_error_card");
  auto* errorHeading = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  errorHeading->pack_start(cssLabel("⛔", AiPageLook::textCss(kFailedRed, 18)), false, false);
  errorHeading->pack_start(cssLabel("激活失败", AiPageLook::textCss(kFailedRed, 16, true), "e2e_ai_error_title"), false, false);
  error.pack_start(*errorHeading, false, false);
  _errorText = &aiLabel("", AiPageLook::textCss(_look.text, 14), "e2e_ai_error_text");
  // Lets the user mark and copy the message, for instance to pass it on to someone who can help.
  _errorText->set_selectable(true);
  error.pack_start(*_errorText, false, false);
  _errorCard = &error;
  view->pack_start(error, false, false);

  _notActivatedView = view;
  return *view;
}

// Builds a caption and value row and hands the value label back through the reference, so the
// caller can fill it later. The row itself is returned as well, which lets the benchmark row take
// additional widgets. For e2e_ai_req_storage the row is named e2e_ai_req_storage_row and the label
// keeps the plain name.
Gtk::Box& AiActivationPage::requirementItem(const std::string& label, const std::string& name, Gtk::Label*& value) {
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  row->set_name(name + "_row");
  auto& caption = aiLabel(label, AiPageLook::textCss(_look.muted, 13));
  // A common minimum width of 80 for the captions makes the values start at the same position in
  // each row, as long as the caption fits into it.
  caption.set_size_request(80, -1);
  caption.set_valign(Gtk::ALIGN_START);
  row->pack_start(caption, false, false);
  value = &aiLabel("", AiPageLook::textCss(_look.text, 13), name);
  // Packed without expanding, so that widgets added after it follow directly behind the text and
  // are not pushed to the far edge.
  row->pack_start(*value, false, false);
  return *row;
}

Gtk::Widget& AiActivationPage::buildRequirementsCard() {
  auto& card = aiCard(_look, "e2e_ai_requirements_card", 10);
  auto* heading = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  heading->pack_start(cssLabel("ℹ️", AiPageLook::textCss(_look.text, 18)), false, false);
  heading->pack_start(cssLabel("系统要求", AiPageLook::textCss(_look.text, 16, true)), false, false);
  card.pack_start(*heading, false, false);
  // Rows with fixed text use a local pointer, since their label is set right away and not touched
  // again. The others store the label in a member for update().
  Gtk::Label* platform = nullptr;
  card.pack_start(requirementItem("平台支持", "e2e_ai_req_platform", platform), false, false);
  platform->set_text("macOS (Apple Silicon) / iOS / Android");
  card.pack_start(requirementItem("检测能力", "e2e_ai_req_capability", _capabilityValue), false, false);
  card.pack_start(requirementItem("硬件参数", "e2e_ai_req_hardware", _hardwareValue), false, false);
  card.pack_start(requirementItem("加速指令", "e2e_ai_req_dotprod", _dotProdValue), false, false);
  auto& benchmark = requirementItem("实测性能", "e2e_ai_req_benchmark", _benchmarkValue);
  // Spinner and link are both appended to the row, and update() shows the spinner during a
  // measurement and the link otherwise. A second measurement cannot be started by click while one
  // runs.
  _benchmarkSpinner = Gtk::make_managed<Gtk::Spinner>();
  _benchmarkSpinner->set_name("e2e_ai_benchmark_running");
  _benchmarkSpinner->set_size_request(14, 14);
  benchmark.pack_start(*_benchmarkSpinner, false, false);
  _benchmarkLink = Gtk::make_managed<Gtk::Button>(" [点击测试]");
  _benchmarkLink->set_name("e2e_ai_benchmark");
  _benchmarkLink->set_relief(Gtk::RELIEF_NONE);
  setWidgetCss(*_benchmarkLink, "background-image: none; border: none; box-shadow: none; padding: 0; min-height: 0;");
  if (auto* child = _benchmarkLink->get_child()) setWidgetCss(*child, AiPageLook::textCss(kActiveGreen, 13, true));
  _benchmarkLink->signal_clicked().connect([this] { engine::detach(_state->runBenchmark()); });
  benchmark.pack_start(*_benchmarkLink, false, false);
  card.pack_start(benchmark, false, false);
  card.pack_start(requirementItem("选择模型", "e2e_ai_req_model", _modelValue), false, false);
  auto& current = requirementItem("当前模型", "e2e_ai_req_current_model", _currentModelValue);
  // The row is kept in addition to its label because update() hides the caption along with the
  // value when no model is active.
  _currentModelRow = &current;
  card.pack_start(current, false, false);
  card.pack_start(requirementItem("存储空间", "e2e_ai_req_storage", _storageValue), false, false);
  Gtk::Label* network = nullptr;
  card.pack_start(requirementItem("网络要求", "e2e_ai_req_network", network), false, false);
  network->set_text("下载AI模型需要网络连接");
  Gtk::Label* usage = nullptr;
  card.pack_start(requirementItem("使用方式", "e2e_ai_req_usage", usage), false, false);
  usage->set_text("AI模型下载后可离线使用");
  return card;
}

// Copies the state into the widgets without creating or destroying any, so it may run as often as
// the state notifies. _mainButton stands for the whole admin view: the builders set the other
// pointers in the same pass, so one test covers them.
void AiActivationPage::update() {
  if (!_admin || !_mainButton) return;
  const auto& s = *_state;
  _architectureCard->set_visible(s.isUnsupportedArchitecture());
  // The two views have opposite conditions, so exactly one of them is visible at any time.
  _activatedView->set_visible(s.isActivated());
  _notActivatedView->set_visible(!s.isActivated());

  // The button lies inside the activated view, so it is seen only when AI is activated and the
  // capability level is none at the same time.
  _repairButton->set_visible(s.capabilityLevel() == AiCapabilityLevel::none);
  _repairButton->set_sensitive(!s.isBusy());
  _uninstallButton->set_sensitive(!s.isBusy());

  // An unsupported device is tested first and wins over busy, so such a device does not read as if
  // an activation were under way.
  _mainLabel->set_text(s.isUnsupportedArchitecture() ? "设备不支持" : s.isBusy() ? "正在激活..." : "立即激活");
  _mainSpinner->set_visible(s.isBusy());
  // Hiding a spinner does not stop it, so it is also stopped when idle to save the animation's
  // work.
  if (s.isBusy()) {
    _mainSpinner->start();
  } else {
    _mainSpinner->stop();
  }
  _mainRocket->set_visible(!s.isBusy());
  // Clickable only on a supported device with nothing in progress, which matches the one case
  // where the label invites activation.
  _mainButton->set_sensitive(!s.isBusy() && !s.isUnsupportedArchitecture());

  _profileChoice->set_visible(!s.isBusy());
  const auto recommended = s.recommendedProfile();
  // Both segments are restyled on each call, so moving the highlight to one also takes it from the
  // other.
  styleSegment(*_liteSegment, recommended == AiModelProfile::mobileLite);
  styleSegment(*_fullSegment, recommended == AiModelProfile::desktopFull);
  _explanation->set_text(s.profileExplanation());

  // Being busy is not enough: without a message the card would be a spinner beside blank text, so
  // it stays hidden until there is something to say.
  _statusCard->set_visible(s.isBusy() && !s.statusMessage().empty());
  _statusText->set_text(s.statusMessage());
  // Both figures have to be positive. At the start, with progress 0, or when the total size is
  // unknown and 0, the bar stays hidden; progress 0.4 with a known size shows it 40 percent full.
  // While hidden it keeps its last values, which the next download overwrites before they are
  // seen.
  const bool downloading = s.downloadProgress() > 0 && s.totalBytes() > 0;
  _downloadBox->set_visible(downloading);
  if (downloading) {
    _downloadBar->set_fraction(s.downloadProgress());
    _downloadPercent->set_text(s.downloadPercentText());
    _downloadBytes->set_text(s.downloadedText());
  }

  // The presence of a message decides, not its length, so an empty message still shows the card
  // with its heading.
  _errorCard->set_visible(s.errorMessage().has_value());
  _errorText->set_text(s.errorMessage().value_or(""));

  _capabilityValue->set_text(s.capabilityRow());
  _hardwareValue->set_text(s.hardwareRow());
  _dotProdValue->set_text(s.dotProdRow());
  _benchmarkValue->set_text(s.benchmarkRow());
  _benchmarkSpinner->set_visible(s.isBenchmarking());
  if (s.isBenchmarking()) {
    _benchmarkSpinner->start();
  } else {
    _benchmarkSpinner->stop();
  }
  _benchmarkLink->set_visible(!s.isBenchmarking());
  _modelValue->set_text(s.modelRow());
  _currentModelRow->set_visible(s.isActivated());
  _currentModelValue->set_text(s.currentModelName());
  _storageValue->set_text(s.storageRow());
}

void registerAiActivationPage() {
  // Each visit to the route creates its own state and page. The page is a managed widget, so the
  // container that receives it owns it.
  ScreenRegistry::registerScreen("/ai_activation", [](const RoutePage&) -> Gtk::Widget* {
    return Gtk::make_managed<AiActivationPage>(AiActivationState::create(AiActivationState::Collaborators::app()));
  });
}

}  // namespace vokra
