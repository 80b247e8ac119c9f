// Writes the app's effect sounds and the walkman's ambient loops as synthesised sound: 16-bit mono WAV
// files under the output folder, one per name given as "<name>:<shape>". The build turns the ".mp3" ones into MP3 with lame.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 22050;
constexpr double kPi = 3.14159265358979323846;

// The recipe for one effect, which render() turns into samples. Noise must stay within 0 to 1,
// because it is the mixing weight between tone and noise.
struct Shape {
  double fromHz, toHz;  // a glide from one pitch to the other
  int ms;
  double noise;  // 0: pure tone, 1: pure noise
  int notes;     // > 1: the glide is split into that many stepped notes
};

// An unknown name throws, which main() reports before ending with status 1.
Shape shapeOf(const std::string& name) {
  if (name == "hint") return {880, 880, 150, 0, 1};
  if (name == "correct") return {660, 990, 260, 0, 2};
  if (name == "pop") return {600, 300, 90, 0, 1};
  if (name == "wrong") return {240, 200, 220, 0, 1};
  if (name == "whoosh") return {300, 1200, 300, 0.8, 1};
  if (name == "bonk") return {220, 110, 140, 0.3, 1};
  if (name == "whimper") return {700, 450, 520, 0, 3};
  if (name == "step") return {120, 80, 90, 0.5, 1};
  if (name == "failed") return {330, 220, 420, 0, 2};
  if (name == "delete") return {420, 380, 160, 0.1, 1};
  if (name == "stamp") return {140, 90, 200, 0.6, 1};
  if (name == "door") return {520, 780, 300, 0, 2};
  if (name == "magic") return {500, 1500, 500, 0.05, 1};
  if (name == "thud") return {90, 60, 200, 0.2, 1};
  if (name == "victory") return {523, 784, 600, 0, 3};
  throw std::runtime_error("unknown shape " + name);
}

std::vector<std::int16_t> render(const Shape& s) {
  // Integer division drops a part sample: 150 ms gives 3307 samples, not 3307.5.
  const int n = kRate * s.ms / 1000;
  std::vector<std::int16_t> out(n);
  // The fixed seed makes repeated runs draw the same noise.
  std::mt19937 random(7);
  std::uniform_real_distribution<double> noise(-1, 1);
  double phase = 0;
  for (int i = 0; i < n; ++i) {
    double t = static_cast<double>(i) / n;
    // Progress becomes a step number divided by the last step. With 3 notes it takes the values 0,
    // 0.5 and 1, so "victory" plays 523, 653.5 and 784 Hz. A single note must skip this, as it
    // would divide by zero.
    if (s.notes > 1) t = std::floor(t * s.notes) / (s.notes - 1);
    const double hz = s.fromHz + (s.toHz - s.fromHz) * std::min(t, 1.0);
    // Phase is summed sample by sample instead of computed from hz and time, so the wave stays
    // continuous when the pitch changes.
    phase += 2 * kPi * hz / kRate;
    // The envelope needs the true progress, since t may have been stepped above.
    const double x = static_cast<double>(i) / n;
    // The attack is full after 1/40 of the length, about 3.75 ms of a 150 ms sound, and the decay
    // nears zero at the end.
    const double envelope = std::min(1.0, x * 40) * std::pow(1 - x, 1.5);  // quick attack, soft decay
    const double v = (1 - s.noise) * std::sin(phase) + s.noise * noise(random);
    // The mix and the envelope both stay within 1, so samples reach at most 12000 and fit 16 bits.
    out[i] = static_cast<std::int16_t>(12000 * envelope * v);
  }
  return out;
}

// The walkman's ambient loops: 10 s of shaped noise and soft tones whose end fades into their start,
// so that they loop without a click.
bool isAmbient(const std::string& name) { return name == "rain" || name == "night" || name == "mist" || name == "river"; }

std::vector<std::int16_t> renderAmbient(const std::string& name) {
  // Half a second more than the loop is rendered; that tail is what gets blended into the start.
  constexpr int kLoop = kRate * 10, kFade = kRate / 2;
  std::vector<double> x(kLoop + kFade);
  std::mt19937 random(11);
  std::uniform_real_distribution<double> white(-1, 1);
  std::uniform_real_distribution<double> unit(0, 1);
  double low = 0, brown = 0, phase = 0, blip = 0, blipHz = 0, blipPhase = 0;
  for (int i = 0; i < static_cast<int>(x.size()); ++i) {
    const double t = static_cast<double>(i) / kRate;
    const double w = white(random);
    low += 0.08 * (w - low);                  // soft hiss
    // The factor 0.995 leaks the sum away so it cannot drift without bound. It can still pass 1,
    // which is why the output is clamped later.
    brown = 0.995 * brown + 0.02 * w;         // a deep rumble
    double v = 0;
    if (name == "rain") {
      v = 0.6 * low + 0.25 * w * (0.7 + 0.3 * std::sin(2 * kPi * 0.3 * t));
      // At 22050 samples a second this starts about 13 drops a second, each halving in roughly 6
      // ms.
      if (unit(random) < 0.0006) blip = 1;    // drops on a roof
      v += 0.4 * blip * w;
      blip *= 0.995;
    } else if (name == "night") {
      v = 0.35 * low;
      const double chirp = std::fmod(t, 0.8);  // three pulses every 0.8 s
      if (chirp < 0.21 && std::fmod(chirp, 0.07) < 0.045) v += 0.18 * std::sin(2 * kPi * 4300 * t);
    } else if (name == "mist") {
      phase += 2 * kPi * 220 / kRate;
      v = 0.8 * brown * (0.75 + 0.25 * std::sin(2 * kPi * 0.1 * t)) + 0.06 * std::sin(phase) + 0.2 * low;
    } else {  // river
      v = 0.9 * brown + 0.3 * low;
      // A new blip waits until the last has faded below 0.01, about 0.4 s, so the pitch never
      // jumps while a blip is still loud.
      if (blip < 0.01 && unit(random) < 0.0004) {
        blip = 1;
        blipHz = 300 + 500 * unit(random);
      }
      blipPhase += 2 * kPi * blipHz / kRate;
      v += 0.12 * blip * std::sin(blipPhase);
      blip *= 0.9995;
    }
    x[i] = v;
  }
  std::vector<std::int16_t> out(kLoop);
  for (int i = 0; i < kLoop; ++i) {
    double v = x[i];
    // The first output sample is exactly x[kLoop], the one that follows the loop's last sample, so
    // the wrap is continuous. The weights always add up to 1, and by kFade only the loop's own
    // sound is left.
    if (i < kFade) v = v * i / kFade + x[kLoop + i] * (kFade - i) / kFade;
    // Clamping comes before the cast because converting an out-of-range double to an integer is
    // undefined.
    out[i] = static_cast<std::int16_t>(std::clamp(v, -1.0, 1.0) * 9000);
  }
  return out;
}

void writeWav(const std::filesystem::path& path, const std::vector<std::int16_t>& samples) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream f(path, std::ios::binary);
  // Bytes go out as they lie in memory, so the little-endian fields of WAV rely on a little-endian
  // host.
  auto u32 = [&](std::uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](std::uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
  const std::uint32_t bytes = samples.size() * 2;
  f.write("RIFF", 4);
  // The size counts what follows this field: 4 bytes of "WAVE", 24 of format chunk and 8 of data
  // header, then the samples.
  u32(36 + bytes);
  f.write("WAVEfmt ", 8);
  // The format chunk is 16 bytes: PCM, one channel, sample rate, bytes per second, bytes per
  // frame, bits per sample. The rate fields and the sample type must change together.
  u32(16);
  u16(1);
  u16(1);
  u32(kRate);
  u32(kRate * 2);
  u16(2);
  u16(16);
  f.write("data", 4);
  u32(bytes);
  f.write(reinterpret_cast<const char*>(samples.data()), bytes);
  if (!f) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <out dir> <file.wav:shape>...\n", argv[0]);
    return 2;
  }
  try {
    for (int i = 2; i < argc; ++i) {
      const std::string arg = argv[i];
      // The last colon splits, so the file name may hold colons itself. Without one, npos + 1
      // wraps to 0 and the whole argument serves as both file name and shape.
      const auto colon = arg.rfind(':');
      const std::string shape = arg.substr(colon + 1);
      writeWav(std::filesystem::path(argv[1]) / arg.substr(0, colon),
               isAmbient(shape) ? renderAmbient(shape) : render(shapeOf(shape)));
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
