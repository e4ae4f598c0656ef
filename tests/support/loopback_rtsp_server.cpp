#include "loopback_rtsp_server.h"

#include <gst/gst.h>
#include <gst/rtsp-server/rtsp-server.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

#include "glib_loop_thread.h"

namespace test_support {

class LoopbackRtspServer::Private {
 public:
  // Where the clip's time 0 went out, shared with the probes of the medias'
  // pipelines, whose streaming threads may still run while the server goes.
  using ClipZero = std::shared_ptr<std::atomic<std::int64_t>>;

  GlibLoopThread loop;
  GstRTSPServer* server = nullptr;
  guint source = 0;
  int port = 0;
  const ClipZero clipZeroWallUs = std::make_shared<std::atomic<std::int64_t>>(-1);

  static gpointer Share(const ClipZero& zero) { return new ClipZero(zero); }
  static void Unshare(gpointer data) { delete static_cast<ClipZero*>(data); }

  // A media made for a client: each picture it sends while playing tells
  // when the clip's time 0 goes out by the pipeline's clock.
  static void Configure(GstRTSPMediaFactory*, GstRTSPMedia* media, gpointer data) {
    GstElement* bin = gst_rtsp_media_get_element(media);
    GstElement* pay = gst_bin_get_by_name(GST_BIN(bin), "pay0");
    if (pay) {
      GstPad* pad = gst_element_get_static_pad(pay, "src");
      gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, &Private::Sent, Share(*static_cast<ClipZero*>(data)),
                        &Private::Unshare);
      gst_object_unref(pad);
      gst_object_unref(pay);
    }
    gst_object_unref(bin);
  }
  static GstPadProbeReturn Sent(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
    std::atomic<std::int64_t>& clipZeroWallUs = **static_cast<ClipZero*>(data);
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
      factory, "media-configure", G_CALLBACK(&Private::Configure), Private::Share(d_->clipZeroWallUs),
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

std::int64_t LoopbackRtspServer::ClipZeroWallUs() const { return *d_->clipZeroWallUs; }

std::string LoopbackRtspServer::Url(const std::string& user, const std::string& password) const {
  const std::string login = user.empty() ? std::string() : user + ":" + password + "@";
  return "rtsp://" + login + "127.0.0.1:" + std::to_string(d_->port) + "/clip";
}

std::string ClipLaunch(const std::string& clipPath, int configInterval) {
  // The path quoted inside the description.
  std::string quoted = "\"";
  for (const char c : clipPath) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  return "( filesrc location=" + quoted +
         " ! qtdemux name=d d.video_0 ! queue ! h264parse ! rtph264pay name=pay0 pt=96 config-interval=" +
         std::to_string(configInterval) + " d.audio_0 ! queue ! aacparse ! rtpmp4apay name=pay1 pt=97 )";
}

std::string TestClipPath() {
  std::error_code error;
  return std::filesystem::exists(TROVIX_TEST_CLIP, error) ? TROVIX_TEST_CLIP : std::string();
}

}  // namespace test_support
