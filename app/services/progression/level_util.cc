/*
 * Looks up the level row for a word count, then derives from a row its view object, its stars or a
 * random motto. Every lookup goes through one constant table built on first use, so the references
 * and the span handed out stay valid until the process ends. The table is indexed by position up
 * to kTopIndex, so row order, each row's index and kLevelCount have to change together.
 */
#include "app/services/progression/level_util.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace vokra {

namespace {

// Rows ascend by minWords, and each maxWords is one less than the next row's minWords, as in 7
// then 8 or 19 then 20. The lookups here read only minWords; maxWords just travels on as the view
// object's maxScore. A new boundary therefore means editing two neighbouring rows.
const std::vector<Level>& levelTable() {
  static const std::vector<Level> table = {
      {"小蜜蜂", "🐝",
       {"采得一滴蜜，也是好开始。", "嗡嗡嗡，今天也要努力采蜜。", "小小的翅膀，也能飞过大大的花园。",
        "飞累了就歇会儿，等会儿接着采。", "只要不停飞，总能找到属于我的甜。"},
       0xFFFFB300, 0, 0, 7, "color:gray;"},
      {"蜗牛", "🐌",
       {"慢，但我从没停过。", "我把家背在背上，走到哪算哪。", "别人跑一天，我走十天，也到了。",
        "壳重一点没关系，那是我自己攒的。", "不看终点，只吃眼前这片叶子。"},
       0xFFAED581, 1, 8, 19, "color:darkolivegreen;"},
      {"仓鼠", "🐹",
       {"日积月累，我要做个小胖子。", "一颗一颗往腮帮里塞，总会满的。", "今天又存了一点点。",
        "别看我小，我的库存很惊人。", "慢慢囤，迟早用得上。"},
       0xFFFFD54F, 2, 20, 44, "color:darkcyan;"},
      {"皮皮虾", "🦐",
       {"先别想着厉害，能多蹦几下就行。", "别看我小，我蹦得还挺勤。", "每天进步一点点，也算在发力。",
        "别管姿势对不对，先动起来。", "蹦就对了，踩空算惊喜。"},
       0xFFFF8A65, 3, 45, 79, "color:black;"},
      {"乌龟", "🐢",
       {"稳，是我的超能力。", "我不跟兔子比速度，我跟自己比耐力。", "缩进壳里休息，不代表我认输。",
        "路很长，但我走得也久。", "一步一个脚印，脚印多了就是路。"},
       0xFF4DB6AC, 4, 80, 129, "color:seagreen;"},
      {"兔子", "🐰",
       {"耳朵竖起来，机会才跑不掉。", "跳得高不算本事，跳得准才算。", "我跑得快，但我也知道停下来吃草。",
        "警惕四周，也别忘了向前。", "今天多蹦两级台阶。"},
       0xFFF06292, 5, 130, 199, "color:sienna;"},
      {"树懒", "🦥",
       {"慢一点也没关系，我本来就不是靠冲刺的。", "只要没停下，就不算慢。", "慢慢来，反而更稳。",
        "今天不多，但我每天都在。", "我不赶时间，时间会帮我。"},
       0xFF9575CD, 6, 200, 299, "color:coral;"},
      {"浣熊", "🦝",
       {"也别太努力, 否则会有黑眼圈。", "我只是看起来在摸鱼，其实没掉队。", "我不是偷懒，我是在续航。",
        "先歇会儿，脑子也需要缓冲。", "人生是长跑，不是爆肝赛。"},
       0xFF90A4AE, 7, 300, 449, "color:darkgoldenrod;"},
      {"狐狸", "🦊",
       {"聪明不是捷径，是少走弯路。", "我闻得到答案的方向。", "狡猾一点，是对困难的尊重。",
        "换条路走，也是一样的抵达。", "眼睛亮着，脑子就没停过。"},
       0xFFFF8A3D, 8, 450, 649, "color:orangered;"},
      {"章鱼", "🐙",
       {"这个词有点多义？尽在掌握!", "放心，我还有手没用完。", "复杂的东西，我会拆开来理解。",
        "我习惯同时抓住重点。", "看起来乱，其实都在我脑子里。"},
       0xFFBA68C8, 9, 650, 899, "color:blue;"},
      {"河狸", "🦫",
       {"每天修一点，突然发现我的小水坝就快修好了。", "我擅长把大工程拆成小任务。", "今天也为系统添了一块木头。",
        "结构对了，后面就快了。", "成果，是堆出来的。"},
       0xFFA1887F, 10, 900, 1249, "color:darkmagenta;"},
      {"狼", "🐺",
       {"一个人也能跑，一群人才叫远征。", "我盯着目标，不盯着别人的速度。", "夜里出发，天亮了就到。",
        "忍耐是狼的第二种牙齿。", "风往哪吹，我就往哪追。"},
       0xFF78909C, 11, 1250, 1699, "color:dimgray;"},
      {"鹰", "🦅",
       {"站得高，是因为我摔过很多次。", "风越大，我飞得越省力。", "我看得远，所以我不慌。",
        "收起翅膀是休息，不是放弃。", "从高空看，难题都很小。"},
       0xFF8D6E63, 12, 1700, 2299, "color:teal;"},
      {"鲨鱼", "🦈",
       {"一旦进入状态，我是不会轻易停下来的。", "目标在前，我只管向前。", "我不回头，也不减速。",
        "犹豫会减速，行动才是力量。", "在深海里，专注就是一切。"},
       0xFF64B5F6, 13, 2300, 3199, "color:midnightblue;"},
      {"长颈鹿", "🦒",
       {"为了成为看得最远的动物, 我努力了千万年。", "脖子长了，看的东西自然不一样。", "看得远一点，走路就不容易撞墙。",
        "有些答案，要等视野打开才会出现。", "高处的树叶，总是更好吃。"},
       0xFFFFB74D, 14, 3200, 4499, "color:peru;"},
      {"虎鲸", "🐋",
       {"我不靠蛮力取胜。", "力量有了方向，事情就简单了。", "真正的强者，懂得选择战场。", "我用策略，节省能量。",
        "安静，但致命。"},
       0xFF455A64, 15, 4500, 6499, "color:purple;"},
      {"蓝鲸", "🐳",
       {"世界很大, 我想去看看。", "我已经不急着证明什么了。", "深度，来自长期的积累。", "我在自己的节奏里，探索世界。",
        "越深的地方，越安静。"},
       0xFF42A5F5, 16, 6500, 9999, "color:rosybrown;"},
      {"龙", "🐉",
       {"从小小蜜蜂到腾云巨龙，我用了很久。", "我不需要证明什么了，我只是在飞。", "云层之上，是我习惯的高度。",
        "传说，是一天天熬出来的。", "终点不是我的对手，天空才是。"},
       0xFFE53935, 17, 10000, 99999999, "color:crimson;"},
  };
  return table;
}

}  // namespace

std::span<const Level> LevelUtil::levels() { return levelTable(); }

const Level& LevelUtil::levelOfCount(std::int64_t count) {
  const auto& table = levelTable();
  // Scanning down from the top makes the first match the highest one: for 25, rows 17 to 3 all
  // start above it, and row 2, starting at 20, is returned.
  for (int i = kTopIndex; i >= 0; --i)
    if (table[i].minWords <= count) return table[i];
  // Only a negative count gets here, because row 0 starts at 0.
  return table.front();
}

LevelVo LevelUtil::getLevelVoByWordCount(std::int64_t count) {
  const Level& l = levelOfCount(count);
  LevelVo vo;
  vo.id = std::to_string(l.index);
  vo.level = l.index;
  vo.name = std::string(l.name);
  vo.figure = std::string(l.emoji);
  vo.minScore = l.minWords;
  vo.maxScore = l.maxWords;
  vo.style = std::string(l.cssStyle);
  return vo;
}

int LevelUtil::getStarsInLevel(const Level& level, std::int64_t count) {
  // The last level has no next row to measure against, so this check also keeps the index + 1
  // below inside the table.
  if (level.index < 0 || level.index >= kTopIndex) return 5;
  const double min = static_cast<double>(level.minWords);
  const double next = static_cast<double>(levelTable()[level.index + 1].minWords);
  // Guards the division against a zero or negative span, possible when the caller's Level does not
  // carry the table's own minimum.
  if (min >= next) return 5;
  // Level 2 runs from 20 up to 45, so a star is worth 5 words: 24 gives floor(0.8) + 1 = 1, 25
  // gives 2 and 44 gives floor(4.8) + 1 = 5. The clamp covers counts outside the level: 45 would
  // give 6, and 15 would give 0.
  const double s = std::floor(5.0 * (static_cast<double>(count) - min) / (next - min)) + 1.0;
  return static_cast<int>(std::clamp(s, 1.0, 5.0));
}

std::string LevelUtil::starsText(int stars) {
  const int n = std::clamp(stars, 0, 5);
  std::string out;
  for (int i = 0; i < 5; ++i) out += i < n ? "★" : "☆";
  return out;
}

const Level& LevelUtil::getTitle(int index) { return levelTable()[std::clamp(index, 0, kTopIndex)]; }

std::string LevelUtil::getTitleQuote(int index) {
  const Level& l = getTitle(index);
  // Without this return, size() - 1 would wrap around to the largest size_t and the pick would
  // index past the empty list.
  if (l.quotes.empty()) return {};
  std::random_device seed;
  std::mt19937 pick(seed());
  return std::string(l.quotes[std::uniform_int_distribution<std::size_t>(0, l.quotes.size() - 1)(pick)]);
}

}  // namespace vokra
