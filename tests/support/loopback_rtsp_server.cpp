#include "loopback_rtsp_server.h"

#include <gst/gst.h>
#include <gst/rtsp-server/rtsp-server.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "glib_loop_thread.h"

namespace test_support {

namespace {

std::uint64_t BigEndian(const guint8* bytes, int count) {
  std::uint64_t value = 0;
  for (int i = 0; i < count; ++i) value = value << 8 | bytes[i];
  return value;
}

void PutBigEndian(std::uint64_t value, guint8* bytes, int count) {
  for (int i = count - 1; i >= 0; --i, value >>= 8) bytes[i] = static_cast<guint8>(value & 0xff);
}

// One stream of a client's media under a clock that may be stepped: the
// step its RTP packets carry, taken up only where a frame starts (the
// packets of one frame share their time). The step is put on as the packets
// leave the stream's RTP session, so that the session's sender reports pair
// its times and the clock as they were, whatever the step: a receiver that
// maps the packets' times through them sees the step the packets carry, and
// the streams agree with each other. (Stepped before the session, a report
// made between a frame's step and the session's taking of that frame would
// pair the new step's clock with the old step's times, and move the stream
// by the step a second time until the next report.)
class SteppedStream {
 public:
  explicit SteppedStream(std::shared_ptr<const std::atomic<std::int64_t>> stepUs) : stepUs_(std::move(stepUs)) {}

  static GstPadProbeReturn Sending(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
    auto& self = **static_cast<std::shared_ptr<SteppedStream>*>(data);
    // Read once, so that what is rewritten was made writable.
    const std::int64_t stepUs = self.stepUs_->load();
    const bool rewrites = self.Rewrites(pad, stepUs);
    if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER) {
      GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
      if (rewrites) {
        buffer = gst_buffer_make_writable(buffer);
        GST_PAD_PROBE_INFO_DATA(info) = buffer;
      }
      self.Restamp(buffer, stepUs);
    } else if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER_LIST) {
      GstBufferList* list = GST_PAD_PROBE_INFO_BUFFER_LIST(info);
      if (rewrites) {
        list = gst_buffer_list_make_writable(list);
        GST_PAD_PROBE_INFO_DATA(info) = list;
      }
      for (guint i = 0; i < gst_buffer_list_length(list); ++i) {
        self.Restamp(rewrites ? gst_buffer_list_get_writable(list, i) : gst_buffer_list_get(list, i), stepUs);
      }
    }
    return GST_PAD_PROBE_OK;
  }

  static void Free(gpointer data) { delete static_cast<std::shared_ptr<SteppedStream>*>(data); }

 private:
  // Whether the packets now sent may carry a step: only those are rewritten.
  bool Rewrites(GstPad* pad, std::int64_t stepUs) {
    if (clockRate_ == 0) {
      clockRate_ = -1;
      if (GstCaps* caps = gst_pad_get_current_caps(pad)) {
        gint rate = 0;
        if (gst_structure_get_int(gst_caps_get_structure(caps, 0), "clock-rate", &rate)) clockRate_ = rate;
        gst_caps_unref(caps);
      }
    }
    return stepTicks_ != 0 || (clockRate_ > 0 && stepUs != 0);
  }

  void Restamp(GstBuffer* buffer, std::int64_t stepUs) {
    guint8 head[8];
    if (gst_buffer_extract(buffer, 0, head, sizeof head) != sizeof head) return;
    if (frameStarts_ && clockRate_ > 0) stepTicks_ = stepUs * clockRate_ / 1'000'000;
    frameStarts_ = (head[1] & 0x80) != 0;  // the marker: the frame's last packet
    if (stepTicks_ == 0) return;
    const auto time = static_cast<std::uint32_t>(BigEndian(head + 4, 4) + static_cast<std::uint64_t>(stepTicks_));
    PutBigEndian(time, head + 4, 4);
    gst_buffer_fill(buffer, 4, head + 4, 4);
  }

  const std::shared_ptr<const std::atomic<std::int64_t>> stepUs_;  // the server's, kept while a media lingers
  // The stream's own thread alone reads and writes these.
  int clockRate_ = 0;  // of the RTP times; -1 when the caps do not say
  bool frameStarts_ = true;
  std::int64_t stepTicks_ = 0;  // the step that the packets of the current frame carry, in RTP's units
};

using SteppedStreams = std::vector<std::shared_ptr<SteppedStream>>;

}  // namespace

class LoopbackRtspServer::Private {
 public:
  // Where the clip's time 0 went out and how far the camera's clock was
  // stepped, shared with the probes of the medias' pipelines, whose
  // streaming threads may still run while the server goes.
  struct Clocks {
    std::atomic<std::int64_t> clipZeroWallUs{-1};
    std::atomic<std::int64_t> stepUs{0};
    // Monotonic (g_get_monotonic_time): the camera sends no frame until then.
    std::atomic<std::int64_t> silentUntilUs{INT64_MIN};
    // And no sender report either.
    std::atomic<std::int64_t> unpluggedUntilUs{INT64_MIN};
  };
  using SharedClocks = std::shared_ptr<Clocks>;
  // What a media's RTP bin needs as its pads come.
  struct MediaHooks {
    SteppedStreams streams;
    SharedClocks clocks;
  };
  using SharedHooks = std::shared_ptr<MediaHooks>;

  GlibLoopThread loop;
  GstRTSPServer* server = nullptr;
  guint source = 0;
  int port = 0;
  const SharedClocks clocks = std::make_shared<Clocks>();

  static gpointer Share(const SharedClocks& shared) { return new SharedClocks(shared); }
  static void Unshare(gpointer data) { delete static_cast<SharedClocks*>(data); }

  // A media made for a client: each picture it sends while playing tells
  // when the clip's time 0 goes out by the pipeline's clock; each of its
  // streams follows the camera's clock as it is stepped, from the RTP
  // session's output on, which its pipeline's RTP bin makes as the media is
  // prepared, before any packet leaves.
  static void Configure(GstRTSPMediaFactory*, GstRTSPMedia* media, gpointer data) {
    const SharedClocks& shared = *static_cast<SharedClocks*>(data);
    GstElement* bin = gst_rtsp_media_get_element(media);
    auto hooks = std::make_shared<MediaHooks>();
    hooks->clocks = shared;
    for (guint i = 0; i < gst_rtsp_media_n_streams(media); ++i) {
      hooks->streams.push_back(
          std::make_shared<SteppedStream>(std::shared_ptr<const std::atomic<std::int64_t>>(shared, &shared->stepUs)));
      // A silence leaves the frames out before they are sent: the stream's
      // session sends its reports as usual, and its packets' times tell how
      // long the camera was silent.
      const std::string name = "pay" + std::to_string(i);
      if (GstElement* pay = gst_bin_get_by_name(GST_BIN(bin), name.c_str())) {
        GstPad* pad = gst_element_get_static_pad(pay, "sink");
        gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, &Private::Silenced, Share(shared), &Private::Unshare);
        gst_object_unref(pad);
        gst_object_unref(pay);
      }
      if (i > 0) continue;
      GstElement* pay = gst_bin_get_by_name(GST_BIN(bin), "pay0");
      if (!pay) continue;
      GstPad* pad = gst_element_get_static_pad(pay, "src");
      gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, &Private::Sent, Share(shared), &Private::Unshare);
      gst_object_unref(pad);
      gst_object_unref(pay);
    }
    if (GstObject* pipeline = gst_object_get_parent(GST_OBJECT(bin))) {
      g_signal_connect_data(pipeline, "element-added", G_CALLBACK(&Private::ElementAdded), new SharedHooks(hooks),
                            &Private::FreeHooks, GConnectFlags(0));
      gst_object_unref(pipeline);
    }
    gst_object_unref(bin);
  }
  static void ElementAdded(GstBin*, GstElement* element, gpointer data) {
    GstElementFactory* factory = gst_element_get_factory(element);
    if (!factory || std::string(GST_OBJECT_NAME(factory)) != "rtpbin") return;
    g_signal_connect_data(element, "pad-added", G_CALLBACK(&Private::PadAdded),
                          new SharedHooks(*static_cast<SharedHooks*>(data)), &Private::FreeHooks, GConnectFlags(0));
  }
  // The RTP session of stream i sends on send_rtp_src_<i>, its reports on
  // send_rtcp_src_<i>.
  static void PadAdded(GstElement*, GstPad* pad, gpointer data) {
    const MediaHooks& hooks = **static_cast<SharedHooks*>(data);
    const SteppedStreams& streams = hooks.streams;
    const std::string name = GST_OBJECT_NAME(pad);
    if (name.rfind("send_rtcp_src_", 0) == 0) {
      gst_pad_add_probe(pad, static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
                        &Private::Unplugged, Share(hooks.clocks), &Private::Unshare);
      return;
    }
    const std::string prefix = "send_rtp_src_";
    if (name.compare(0, prefix.size(), prefix) != 0) return;
    const std::size_t index = std::stoul(name.substr(prefix.size()));
    if (index >= streams.size()) return;
    gst_pad_add_probe(pad, static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
                      &SteppedStream::Sending, new std::shared_ptr<SteppedStream>(streams[index]),
                      &SteppedStream::Free);
  }
  static void FreeHooks(gpointer data, GClosure*) { delete static_cast<SharedHooks*>(data); }
  static GstPadProbeReturn Unplugged(GstPad*, GstPadProbeInfo*, gpointer data) {
    const SharedClocks& shared = *static_cast<SharedClocks*>(data);
    return g_get_monotonic_time() < shared->unpluggedUntilUs ? GST_PAD_PROBE_DROP : GST_PAD_PROBE_OK;
  }
  // Leaves a frame out while the camera is silent, once it is due: the
  // sinks pace the pipeline by the frames they send, and without them it
  // would run the clip to its end at once.
  static GstPadProbeReturn Silenced(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
    const SharedClocks& shared = *static_cast<SharedClocks*>(data);
    if (g_get_monotonic_time() >= std::max<std::int64_t>(shared->silentUntilUs, shared->unpluggedUntilUs)) {
      return GST_PAD_PROBE_OK;
    }
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    GstElement* element = gst_pad_get_parent_element(pad);
    GstClock* clock = element ? gst_element_get_clock(element) : nullptr;
    GstEvent* event = gst_pad_get_sticky_event(pad, GST_EVENT_SEGMENT, 0);
    if (clock && event && GST_BUFFER_PTS_IS_VALID(buffer)) {
      const GstSegment* segment = nullptr;
      gst_event_parse_segment(event, &segment);
      const GstClockTime running = gst_segment_to_running_time(segment, GST_FORMAT_TIME, GST_BUFFER_PTS(buffer));
      if (GST_CLOCK_TIME_IS_VALID(running)) {
        GstClockID due = gst_clock_new_single_shot_id(clock, gst_element_get_base_time(element) + running);
        gst_clock_id_wait(due, nullptr);
        gst_clock_id_unref(due);
      }
    }
    if (event) gst_event_unref(event);
    if (clock) gst_object_unref(clock);
    if (element) gst_object_unref(element);
    return GST_PAD_PROBE_DROP;
  }
  static GstPadProbeReturn Sent(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
    std::atomic<std::int64_t>& clipZeroWallUs = (*static_cast<SharedClocks*>(data))->clipZeroWallUs;
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    GstElement* element = gst_pad_get_parent_element(pad);
    GstClock* clock = element ? gst_element_get_clock(element) : nullptr;
    GstEvent* event = gst_pad_get_sticky_event(pad, GST_EVENT_SEGMENT, 0);
    // Prerolled pictures wait for the play: only a playing pipeline has its
    // base time.
    if (clock && event && GST_BUFFER_PTS_IS_VALID(buffer) && GST_STATE(element) == GST_STATE_PLAYING) {
      const GstSegment* segment = nullptr;
      gst_event_parse_segment(event, &segment);
      const GstClockTime pts = GST_BUFFER_PTS(buffer);
      const GstClockTime running = gst_segment_to_running_time(segment, GST_FORMAT_TIME, pts);
      // Sent at the base time plus its running time by the pipeline's clock;
      // the clock now against the wall clock now places that.
      const GstClockTime due = gst_element_get_base_time(element) + running;
      const std::int64_t clockNowUs = static_cast<std::int64_t>(gst_clock_get_time(clock) / 1000);
      const std::int64_t wallNowUs = g_get_real_time();
      const std::int64_t sentUs = wallNowUs + (static_cast<std::int64_t>(due / 1000) - clockNowUs);
      clipZeroWallUs = sentUs - static_cast<std::int64_t>(pts / 1000);
    }
    if (event) gst_event_unref(event);
    if (clock) gst_object_unref(clock);
    if (element) gst_object_unref(element);
    return GST_PAD_PROBE_OK;
  }

  // Runs on the server's thread as its loop ends: closes every client and
  // detaches the server.
  void Shutdown() {
    gst_rtsp_server_client_filter(
        server, [](GstRTSPServer*, GstRTSPClient*, gpointer) { return GST_RTSP_FILTER_REMOVE; }, nullptr);
    if (GSource* attached = g_main_context_find_source_by_id(loop.Context(), source)) g_source_destroy(attached);
  }
};

LoopbackRtspServer::LoopbackRtspServer(const std::string& clipPath, const std::string& user,
                                       const std::string& password, Transports_t transports, int port)
    : d_(std::make_unique<Private>()) {
  static std::once_flag initialised;
  std::call_once(initialised, [] { gst_init(nullptr, nullptr); });

  d_->server = gst_rtsp_server_new();
  gst_rtsp_server_set_address(d_->server, "127.0.0.1");
  gst_rtsp_server_set_service(d_->server, std::to_string(port).c_str());

  GstRTSPMediaFactory* factory = gst_rtsp_media_factory_new();
  gst_rtsp_media_factory_set_launch(factory, ClipLaunch(clipPath, 1).c_str());
  g_signal_connect_data(
      factory, "media-configure", G_CALLBACK(&Private::Configure), Private::Share(d_->clocks),
      [](gpointer data, GClosure*) { Private::Unshare(data); }, GConnectFlags(0));
  if (transports == kTcpOnly) gst_rtsp_media_factory_set_protocols(factory, GST_RTSP_LOWER_TRANS_TCP);
  if (!user.empty()) {
    GstRTSPAuth* auth = gst_rtsp_auth_new();
    GstRTSPToken* token = gst_rtsp_token_new(GST_RTSP_TOKEN_MEDIA_FACTORY_ROLE, G_TYPE_STRING, "viewer", nullptr);
    gchar* basic = gst_rtsp_auth_make_basic(user.c_str(), password.c_str());
    gst_rtsp_auth_add_basic(auth, basic, token);
    g_free(basic);
    gst_rtsp_token_unref(token);
    gst_rtsp_server_set_auth(d_->server, auth);
    g_object_unref(auth);
    gst_rtsp_media_factory_add_role(factory, "viewer", GST_RTSP_PERM_MEDIA_FACTORY_ACCESS, G_TYPE_BOOLEAN, TRUE,
                                    GST_RTSP_PERM_MEDIA_FACTORY_CONSTRUCT, G_TYPE_BOOLEAN, TRUE, nullptr);
  }
  GstRTSPMountPoints* mounts = gst_rtsp_server_get_mount_points(d_->server);
  gst_rtsp_mount_points_add_factory(mounts, "/clip", factory);
  g_object_unref(mounts);

  d_->source = gst_rtsp_server_attach(d_->server, d_->loop.Context());
  d_->port = gst_rtsp_server_get_bound_port(d_->server);
  if (d_->source == 0 || d_->port <= 0) {
    g_object_unref(d_->server);
    throw std::runtime_error("the loopback RTSP server cannot listen");
  }
  d_->loop.Start();
}

LoopbackRtspServer::~LoopbackRtspServer() {
  d_->loop.Stop([this] { d_->Shutdown(); });
  g_object_unref(d_->server);
}

int LoopbackRtspServer::Port() const { return d_->port; }

std::int64_t LoopbackRtspServer::ClipZeroWallUs() const { return d_->clocks->clipZeroWallUs; }

void LoopbackRtspServer::StepClock(std::int64_t us) { d_->clocks->stepUs += us; }

void LoopbackRtspServer::Silence(std::int64_t us) { d_->clocks->silentUntilUs = g_get_monotonic_time() + us; }

void LoopbackRtspServer::Unplug(std::int64_t us) { d_->clocks->unpluggedUntilUs = g_get_monotonic_time() + us; }

std::string LoopbackRtspServer::Url(const std::string& user, const std::string& password) const {
  const std::string login = user.empty() ? std::string() : user + ":" + password + "@";
  return "rtsp://" + login + "127.0.0.1:" + std::to_string(d_->port) + "/clip";
}

namespace {

// Whether an MP4 file has a sound track: a handler of type "soun" in its
// movie box. A payloader that never gets a pad would keep the media from
// being prepared, and the camera would refuse every client.
bool ClipHasSound(const std::string& clipPath) {
  std::ifstream in(clipPath, std::ios::binary);
  std::uint8_t header[16];
  while (in.read(reinterpret_cast<char*>(header), 8)) {
    std::uint64_t size = BigEndian(header, 4);
    std::uint64_t headerSize = 8;
    if (size == 1) {
      if (!in.read(reinterpret_cast<char*>(header + 8), 8)) return false;
      size = BigEndian(header + 8, 8);
      headerSize = 16;
    }
    if (size < headerSize) return false;
    if (std::string(reinterpret_cast<const char*>(header + 4), 4) != "moov") {
      in.seekg(static_cast<std::streamoff>(size - headerSize), std::ios::cur);
      continue;
    }
    std::string movie(size - headerSize, '\0');
    if (!in.read(movie.data(), static_cast<std::streamsize>(movie.size()))) return false;
    // hdlr's body: version and flags, pre_defined, then the handler's type.
    for (std::size_t at = movie.find("hdlr"); at != std::string::npos; at = movie.find("hdlr", at + 4)) {
      if (movie.compare(at + 12, 4, "soun") == 0) return true;
    }
    return false;
  }
  return false;
}

}  // namespace

std::string ClipLaunch(const std::string& clipPath, int configInterval) {
  // The path quoted inside the description.
  std::string quoted = "\"";
  for (const char c : clipPath) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  const std::string sound =
      ClipHasSound(clipPath) ? " d.audio_0 ! queue ! aacparse ! rtpmp4apay name=pay1 pt=97" : std::string();
  return "( filesrc location=" + quoted +
         " ! qtdemux name=d d.video_0 ! queue ! h264parse ! rtph264pay name=pay0 pt=96 config-interval=" +
         std::to_string(configInterval) + sound + " )";
}

std::string TestClipPath() {
  std::error_code error;
  return std::filesystem::exists(TROVIX_TEST_CLIP, error) ? TROVIX_TEST_CLIP : std::string();
}

}  // namespace test_support
