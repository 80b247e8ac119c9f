// Audio playback over GStreamer's playbin: one player per id, events on the event channel.
#include <gst/gst.h>

#include <cmath>
#include <cstdlib>
#include <deque>
#include <map>

#include "engine/async/runtime.h"
#include "engine/binding.h"
#include "engine/channel.h"
#include "engine/plugins/plugins.h"
#include "engine/shared_library.h"

namespace vokra::engine::plugins {

namespace {

// GStreamer is loaded with its first use rather than with the program: it and the libraries it pulls in
// cost time at load, on the way to the first frame.
struct Gst {
  decltype(&::gst_bus_add_watch) bus_add_watch;
  decltype(&::gst_element_factory_make) element_factory_make;
  decltype(&::gst_element_get_bus) element_get_bus;
  decltype(&::gst_element_query_duration) element_query_duration;
  decltype(&::gst_element_query_position) element_query_position;
  decltype(&::gst_element_seek) element_seek;
  decltype(&::gst_element_set_state) element_set_state;
  decltype(&::gst_init_check) init_check;
  decltype(&::gst_is_initialized) is_initialized;
  decltype(&::gst_message_parse_error) message_parse_error;
  decltype(&::gst_object_ref_sink) object_ref_sink;
  decltype(&::gst_object_unref) object_unref;
  decltype(&::gst_parse_bin_from_description) parse_bin_from_description;
};

Gst loadGst() {
  const SharedLibrary library("libgstreamer-1.0.so.0");
  Gst lib{};
// Each member is named after its function without the "gst_" prefix.
#define BIND(member) library.bind(lib.member, "gst_" #member)
  BIND(bus_add_watch);
  BIND(element_factory_make);
  BIND(element_get_bus);
  BIND(element_query_duration);
  BIND(element_query_position);
  BIND(element_seek);
  BIND(element_set_state);
  BIND(init_check);
  BIND(is_initialized);
  BIND(message_parse_error);
  BIND(object_ref_sink);
  BIND(object_unref);
  BIND(parse_bin_from_description);
#undef BIND
  return lib;
}

// Throws std::runtime_error when GStreamer or one of its functions is missing.
const Gst& gst() {
  static const Gst lib = loadGst();
  return lib;
}

// GStreamer's start-up scans its plugin registry, which takes a quarter of a second when the registry
// cache is cold, so it stays off the path to the first frame: it runs on a worker once the first frame
// is drawn, or at the first call when that comes sooner. Calls wait for it in the order they came.
class GstStartup {
 public:
  // Called on the main loop with null once GStreamer is ready, or with the reason it cannot start.
  using Waiter = std::function<void(const std::string* failure)>;

  static GstStartup& instance() {
    static GstStartup startup;
    return startup;
  }

  void start() {
    if (_state != State::idle) return;
    try {
      if (gst().is_initialized()) {
        _state = State::ready;
        return;
      }
    } catch (const std::exception& e) {
      _failure = e.what();
      _state = State::failed;
      return;
    }
    _state = State::starting;
    detach(initOnWorker());
  }

  void whenReady(Waiter waiter) {
    _waiting.push_back(std::move(waiter));
    start();
    if (_state != State::starting) drain();
  }

 private:
  enum class State { idle, starting, ready, failed };

  Task<void> initOnWorker() {
    _failure = co_await runInBackground([] {
      GError* error = nullptr;
      if (gst().init_check(nullptr, nullptr, &error)) return std::string();
      std::string text = error ? error->message : "GStreamer could not start";
      g_clear_error(&error);
      return text;
    });
    _state = _failure.empty() ? State::ready : State::failed;
    drain();
  }

  // One at a time, so that a call made by a waiter queues behind the ones already waiting.
  void drain() {
    if (_draining) return;
    _draining = true;
    while (!_waiting.empty()) {
      auto waiter = std::move(_waiting.front());
      _waiting.pop_front();
      try {
        waiter(_state == State::failed ? &_failure : nullptr);
      } catch (...) {
        _draining = false;
        throw;
      }
    }
    _draining = false;
  }

  State _state = State::idle;
  bool _draining = false;
  std::string _failure;
  std::deque<Waiter> _waiting;
};

class Player {
 public:
  explicit Player(std::string id) : _id(std::move(id)) {
    _pipeline = gst().element_factory_make("playbin", nullptr);
    if (!_pipeline) throw std::runtime_error("GStreamer has no playbin element");
    gst().object_ref_sink(_pipeline);
    // A configured sink (e.g. "fakesink sync=true" on machines without sound) replaces the default.
    if (const char* sink = std::getenv("VOKRA_AUDIO_SINK"); sink && *sink) {
      GError* error = nullptr;
      GstElement* bin = gst().parse_bin_from_description(sink, TRUE, &error);
      if (bin) g_object_set(_pipeline, "audio-sink", bin, nullptr);
      if (error) g_error_free(error);
    }
    g_object_set(_pipeline, "video-sink", gst().element_factory_make("fakesink", nullptr), nullptr);
    GstBus* bus = gst().element_get_bus(_pipeline);
    _busWatch = gst().bus_add_watch(bus, &Player::onBusMessage, this);
    gst().object_unref(bus);
  }

  ~Player() {
    if (_busWatch) g_source_remove(_busWatch);
    gst().element_set_state(_pipeline, GST_STATE_NULL);
    gst().object_unref(_pipeline);
  }

  void setSource(const std::string& url) {
    gst().element_set_state(_pipeline, GST_STATE_NULL);
    std::string uri = url;
    if (uri.find("://") == std::string::npos) {
      gchar* u = g_filename_to_uri(url.c_str(), nullptr, nullptr);
      if (!u) throw std::runtime_error("not a playable address: " + url);
      uri = u;
      g_free(u);
    }
    g_object_set(_pipeline, "uri", uri.c_str(), nullptr);
    _rateApplied = false;
    _prepared = false;  // each source reports its own "prepared"
    gst().element_set_state(_pipeline, GST_STATE_PAUSED);
  }

  // Every change of the playing flag is an event, so the app side never polls.
  void play() {
    gst().element_set_state(_pipeline, GST_STATE_PLAYING);
    emit({{"event", "state"}, {"playing", true}});
  }
  void pause() {
    gst().element_set_state(_pipeline, GST_STATE_PAUSED);
    emit({{"event", "state"}, {"playing", false}});
  }
  void stop() {
    gst().element_set_state(_pipeline, GST_STATE_PAUSED);
    seek(0);
    emit({{"event", "state"}, {"playing", false}});
  }
  void seek(gint64 positionMs) {
    gst().element_seek(_pipeline, _rate, GST_FORMAT_TIME,
                     static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE), GST_SEEK_TYPE_SET,
                     positionMs * GST_MSECOND, GST_SEEK_TYPE_NONE, GST_CLOCK_TIME_NONE);
  }
  void setLooping(bool looping) { _looping = looping; }
  void setVolume(double v) { g_object_set(_pipeline, "volume", std::clamp(v, 0.0, 1.0), nullptr); }
  void setRate(double rate) {
    if (rate <= 0) throw std::invalid_argument("the playback rate must be positive");
    _rate = rate;
    applyRate();
  }
  gint64 positionMs() const {
    gint64 pos = 0;
    return gst().element_query_position(_pipeline, GST_FORMAT_TIME, &pos) ? pos / GST_MSECOND : 0;
  }
  gint64 durationMs() const {
    gint64 d = 0;
    return gst().element_query_duration(_pipeline, GST_FORMAT_TIME, &d) ? d / GST_MSECOND : -1;
  }

 private:
  void applyRate() {
    const gint64 pos = positionMs();
    gst().element_seek(_pipeline, _rate, GST_FORMAT_TIME, static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH),
                     GST_SEEK_TYPE_SET, pos * GST_MSECOND, GST_SEEK_TYPE_NONE, GST_CLOCK_TIME_NONE);
    _rateApplied = true;
  }

  void emit(Json event) {
    event["playerId"] = _id;
    EventChannel(kAudioPlayerEvents).send(event);
  }

  static gboolean onBusMessage(GstBus*, GstMessage* msg, gpointer data) {
    auto* self = static_cast<Player*>(data);
    switch (GST_MESSAGE_TYPE(msg)) {
      case GST_MESSAGE_EOS:
        // A looping sound starts again where it began and never completes on its own.
        if (self->_looping) {
          self->seek(0);
          self->emit({{"event", "looped"}});
          break;
        }
        self->emit({{"event", "completed"}});
        gst().element_set_state(self->_pipeline, GST_STATE_PAUSED);
        break;
      case GST_MESSAGE_ERROR: {
        GError* error = nullptr;
        gchar* debug = nullptr;
        gst().message_parse_error(msg, &error, &debug);
        self->emit({{"event", "error"}, {"message", error ? error->message : "playback failed"},
                    {"detail", debug ? debug : ""}});
        if (error) g_error_free(error);
        g_free(debug);
        gst().element_set_state(self->_pipeline, GST_STATE_NULL);
        break;
      }
      case GST_MESSAGE_ASYNC_DONE:
        if (!self->_prepared) {
          self->_prepared = true;
          self->emit({{"event", "prepared"}, {"durationMs", self->durationMs()}});
        }
        if (self->_rate != 1.0 && !self->_rateApplied) self->applyRate();
        break;
      case GST_MESSAGE_DURATION_CHANGED:
        self->emit({{"event", "duration"}, {"durationMs", self->durationMs()}});
        break;
      default:
        break;
    }
    return G_SOURCE_CONTINUE;
  }

  std::string _id;
  GstElement* _pipeline = nullptr;
  guint _busWatch = 0;
  double _rate = 1.0;
  bool _rateApplied = false;
  bool _prepared = false;
  bool _looping = false;
};

class AudioPlayerPlugin {
 public:
  void handle(const MethodCall& call, MethodResult result) {
    const Json& a = call.arguments;
    const std::string id = a.is_object() ? a.value("playerId", std::string()) : std::string();
    if (id.empty()) return result.error("argument_error", "playerId is required");
    try {
      if (call.method == "create") {
        _players.erase(id);
        _players.emplace(id, std::make_unique<Player>(id));
        return result.success();
      }
      if (call.method == "dispose") {
        _players.erase(id);
        return result.success();
      }
      auto it = _players.find(id);
      if (it == _players.end()) return result.error("no_player", "no player with id " + id);
      Player& p = *it->second;
      if (call.method == "setSourceUrl") {
        p.setSource(a.at("url").get<std::string>());
      } else if (call.method == "resume" || call.method == "play") {
        p.play();
      } else if (call.method == "pause") {
        p.pause();
      } else if (call.method == "stop") {
        p.stop();
      } else if (call.method == "seek") {
        p.seek(a.at("positionMs").get<gint64>());
      } else if (call.method == "setVolume") {
        p.setVolume(a.at("volume").get<double>());
      } else if (call.method == "setLooping") {
        p.setLooping(a.at("looping").get<bool>());
      } else if (call.method == "setPlaybackRate") {
        p.setRate(a.at("playbackRate").get<double>());
      } else if (call.method == "getCurrentPosition") {
        return result.success(p.positionMs());
      } else if (call.method == "getDuration") {
        return result.success(p.durationMs());
      } else {
        return result.notImplemented();
      }
      result.success();
    } catch (const std::exception& e) {
      result.error("audio_error", e.what());
    }
  }

 private:
  std::map<std::string, std::unique_ptr<Player>> _players;
};

}  // namespace

void registerAudioPlayerPlugin(PluginRegistrar& registrar) {
  Binding::ensureInitialized().addPostFrameCallback([] { GstStartup::instance().start(); });
  auto plugin = std::make_shared<AudioPlayerPlugin>();
  registrar.keepAlive(plugin);
  std::weak_ptr<AudioPlayerPlugin> weak = plugin;
  MethodChannel(kAudioPlayerChannel).setMethodCallHandler([weak](const MethodCall& call, MethodResult result) {
    auto reply = std::make_shared<MethodResult>(std::move(result));
    GstStartup::instance().whenReady([weak, call, reply](const std::string* failure) {
      if (failure) return reply->error("audio_unavailable", *failure);
      if (auto p = weak.lock()) {
        p->handle(call, std::move(*reply));
      } else {
        reply->error("disposed", "the audio player plugin is gone");
      }
    });
  });
}

}  // namespace vokra::engine::plugins
