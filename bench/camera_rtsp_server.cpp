#include "camera_rtsp_server.h"

#include <gst/gst.h>
#include <gst/rtsp-server/rtsp-server.h>

#include <mutex>
#include <stdexcept>

#include "glib_loop_thread.h"
#include "loopback_rtsp_server.h"

class CameraRtspServer::Private {
 public:
  test_support::GlibLoopThread loop;
  GstRTSPServer* server = nullptr;
  guint source = 0;
  int port = 0;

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

  // Runs on the server's thread as its loop ends: closes every client and
  // detaches the server.
  void Shutdown() {
    gst_rtsp_server_client_filter(
        server, [](GstRTSPServer*, GstRTSPClient*, gpointer) { return GST_RTSP_FILTER_REMOVE; }, nullptr);
    if (GSource* attached = g_main_context_find_source_by_id(loop.Context(), source)) g_source_destroy(attached);
  }
};

CameraRtspServer::CameraRtspServer(const std::string& clipPath) : d_(std::make_unique<Private>()) {
  static std::once_flag initialised;
  std::call_once(initialised, [] { gst_init(nullptr, nullptr); });
  d_->server = gst_rtsp_server_new();
  gst_rtsp_server_set_address(d_->server, "127.0.0.1");
  gst_rtsp_server_set_service(d_->server, "0");
  GstRTSPMediaFactory* factory = gst_rtsp_media_factory_new();
  gst_rtsp_media_factory_set_launch(factory, test_support::ClipLaunch(clipPath, -1).c_str());
  // One pipeline for every client: the clip goes on whoever comes or goes.
  gst_rtsp_media_factory_set_shared(factory, TRUE);
  gst_rtsp_media_factory_set_protocols(factory, GST_RTSP_LOWER_TRANS_TCP);
  g_signal_connect(d_->server, "client-connected", G_CALLBACK(&Private::Connected), nullptr);
  GstRTSPMountPoints* mounts = gst_rtsp_server_get_mount_points(d_->server);
  gst_rtsp_mount_points_add_factory(mounts, "/camera", factory);
  g_object_unref(mounts);
  d_->source = gst_rtsp_server_attach(d_->server, d_->loop.Context());
  d_->port = gst_rtsp_server_get_bound_port(d_->server);
  if (d_->source == 0 || d_->port <= 0) {
    g_object_unref(d_->server);
    throw std::runtime_error("the camera's RTSP server cannot listen");
  }
  d_->loop.Start();
}

CameraRtspServer::~CameraRtspServer() {
  d_->loop.Stop([this] { d_->Shutdown(); });
  g_object_unref(d_->server);
}

std::string CameraRtspServer::Url() const { return "rtsp://127.0.0.1:" + std::to_string(d_->port) + "/camera"; }
