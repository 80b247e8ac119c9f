/*
 * Holds a fixed list of lines for each mood and picks one by taking the clock's microseconds
 * modulo the list's length. install() hands this choice to the pet companion as its line picker.
 * The caller keeps the returned index and passes it back as `previous`, since nothing is
 * remembered here between calls.
 */
#include "app/services/progression/pet_speech.h"

#include "app/util/app_clock.h"

namespace vokra {

const std::vector<std::string>& PetSpeech::lines(PetMood mood) {
  static const std::vector<std::string> sleepy = {
      "就剩一颗了，省着点吃。",
      "别看我闭着眼，我在算今天的账：这一颗够撑到晚饭。",
      "这颗是昨天的剩货，不新鲜了。要不……开始学？",
      "我一天要吃两颗，现在只有一颗，心里有点慌呀。",
      "小主人，什么时候开饭呢？ ",
  };
  static const std::vector<std::string> happy = {
      "小主人真棒，今天饿不着了。",
      "加油，小主人，我闻到果果的香味了。",
      "你负责学，我负责吃，我们强强联手, 哈哈。",
      "小主人在专心学习，贴心的我，还是再眯一会儿吧。",
      "小主人，开饭的时候叫醒我。",
  };
  static const std::vector<std::string> excited = {
      "学完了！我和小主人一起开心。",
      "吃掉一颗，剩一颗过夜——明天醒来又是一颗。",
      "今天吃饱了，心情不错。还是果果好吃。",
      "你要是不来，我可就得吃菜叶了。别让我吃菜叶。",
      "明天也来啊，我胃口好着呢。",
  };
  static const std::vector<std::string> sad = {
      "菜叶，又是菜叶！你说说，这健康吗？",
      "我不是生气，我就是饿。",
      "果子断供了，明天的早餐在哪里呀？",
      "你回来了，我终于能重新吃果果啦。",
      "饿了好几天，但我没跑，我要等小主人。",
      "我委屈，不是因为吃菜叶，是因为小主人好像把我忘了。",
  };
  // Returned for a value outside the enum; pickFrom then answers with the introduction line.
  static const std::vector<std::string> none;
  switch (mood) {
    case PetMood::sleepy: return sleepy;
    case PetMood::happy: return happy;
    case PetMood::excited: return excited;
    case PetMood::sad: return sad;
  }
  return none;
}

std::pair<int, std::string> PetSpeech::pickFrom(const std::vector<std::string>& lines, std::optional<int> previous,
                                                std::int64_t micros) {
  if (lines.empty()) return {0, kPetIntroLine};
  const auto n = static_cast<std::int64_t>(lines.size());
  if (n == 1) return {0, lines.front()};
  // The remainder of a negative number is negative in C++, so n is added and the remainder taken
  // again: -3 with 5 lines gives 2.
  int i = static_cast<int>(((micros % n) + n) % n);
  // A repeat moves on to the next line and wraps at the end: with 5 lines, 4 after 4 becomes 0.
  if (previous && *previous == i) i = static_cast<int>((i + 1) % n);
  return {i, lines[i]};
}

std::pair<int, std::string> PetSpeech::pick(PetMood mood, std::optional<int> previous, const MicrosClock& clock) {
  const std::int64_t micros = clock ? clock() : AppClock::now().microsecondsSinceEpoch();
  return pickFrom(lines(mood), previous, micros);
}

void PetSpeech::install() {
  installPetLines([](PetMood mood, std::optional<int> previous) { return pick(mood, previous); });
}

}  // namespace vokra
