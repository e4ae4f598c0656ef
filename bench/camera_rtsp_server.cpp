#include "camera_rtsp_server.h"

#include <gst/gst.h>
#include <gst/rtsp-server/rtsp-server.h>

#include <mutex>
#include <stdexcept>
#include <thread>

class CameraRtspServer::Private {
 public:
  GMainContext* context = nullptr;
  GMainLoop* loop = nullptr;
  GstRTSPServer* server = nullptr;
  guint source = 0;
  int port = 0;
  std::thread thread;

  // A camera sends the picture of the moment to whoever joins: the range a
  // client asks to play (ffmpeg asks for "npt=0-") would seek the one
  // pipeline that every client shares, back to the clip's start.
  static void Connected(GstRTSPServer*, GstRTSPClient* client, gpointer) {
    g_signal_connect(client, "pre-play-request", G_CALLBACK(&Private::PlayRequested), nullptr);
  }
  static GstRTSPStatusCode PlayRequested(GstRTSPClient*, GstRTSPContext* context, gpointer) {
    gst_rtsp_message_remove_header(context->request, GST_RTSP_HDR_RANGE, -1);
    return GST_RTSP_STS_OK;
  }

  // Runs on the server's thread: closes every client, detaches the server
  // and ends the loop.
  static gboolean Shutdown(gpointer data) {
    auto* self = static_cast<Private*>(data);
    gst_rtsp_server_client_filter(
        self->server, [](GstRTSPServer*, GstRTSPClient*, gpointer) { return GST_RTSP_FILTER_REMOVE; }, nullptr);
    if (GSource* attached = g_main_context_find_source_by_id(self->context, self->source)) g_source_destroy(attached);
    g_main_loop_quit(self->loop);
    return G_SOURCE_REMOVE;
  }
};

namespace {

// The clip's path inside the pipeline description, quoted.
std::string Quoted(const std::string& text) {
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

}  // namespace

CameraRtspServer::CameraRtspServer(const std::string& clipPath) : d_(std::make_unique<Private>()) {
  static std::once_flag initialised;
  std::call_once(initialised, [] { gst_init(nullptr, nullptr); });
  d_->context = g_main_context_new();
  d_->loop = g_main_loop_new(d_->context, FALSE);
  d_->server = gst_rtsp_server_new();
  gst_rtsp_server_set_address(d_->server, "127.0.0.1");
  gst_rtsp_server_set_service(d_->server, "0");
  GstRTSPMediaFactory* factory = gst_rtsp_media_factory_new();
  const std::string launch = "( filesrc location=" + Quoted(clipPath) +
                             " ! qtdemux name=d d.video_0 ! queue ! h264parse ! rtph264pay name=pay0 pt=96 "
                             "config-interval=-1 d.audio_0 ! queue ! aacparse ! rtpmp4apay name=pay1 pt=97 )";
  gst_rtsp_media_factory_set_launch(factory, launch.c_str());
  // One pipeline for every client: the clip goes on whoever comes or goes.
  gst_rtsp_media_factory_set_shared(factory, TRUE);
  gst_rtsp_media_factory_set_protocols(factory, GST_RTSP_LOWER_TRANS_TCP);
  g_signal_connect(d_->server, "client-connected", G_CALLBACK(&Private::Connected), nullptr);
  GstRTSPMountPoints* mounts = gst_rtsp_server_get_mount_points(d_->server);
  gst_rtsp_mount_points_add_factory(mounts, "/camera", factory);
  g_object_unref(mounts);
  d_->source = gst_rtsp_server_attach(d_->server, d_->context);
  d_->port = gst_rtsp_server_get_bound_port(d_->server);
  if (d_->source == 0 || d_->port <= 0) {
    g_object_unref(d_->server);
    g_main_loop_unref(d_->loop);
    g_main_context_unref(d_->context);
    throw std::runtime_error("the camera's RTSP server cannot listen");
  }
  d_->thread = std::thread([loop = d_->loop, context = d_->context] {
    g_main_context_push_thread_default(context);
    g_main_loop_run(loop);
    g_main_context_pop_thread_default(context);
  });
}

CameraRtspServer::~CameraRtspServer() {
  GSource* shutdown = g_idle_source_new();
  g_source_set_callback(shutdown, &Private::Shutdown, d_.get(), nullptr);
  g_source_attach(shutdown, d_->context);
  g_source_unref(shutdown);
  d_->thread.join();
  g_object_unref(d_->server);
  g_main_loop_unref(d_->loop);
  g_main_context_unref(d_->context);
}

std::string CameraRtspServer::Url() const { return "rtsp://127.0.0.1:" + std::to_string(d_->port) + "/camera"; }
