// How the journal shows the arguments of each call of the core: readable,
// passwords masked, URLs without their passwords (see CMainApp::Call).
#pragma once

#include <json/value.h>

#include <string>
#include <vector>

#include "platform/vscore/media/main_app.h"

namespace vs_core {

std::string Quoted(const std::string& text);
std::string QuotedUrl(const std::string& url);
// One line of JSON.
std::string Compact(const Json::Value& value);

std::string DescribeConfigure(const VideoServer::Settings& settings);
std::string DescribeStartVideoServer(long uin, const std::string& password);
std::string DescribeVideoInputDevice(const vs_stream::MediaStreamSettings& stream,
                                     const vs_stream::MediaSourceSettings& source);
std::string DescribeOsdModel(const utils::StreamId& stream, const vs_osd::cfg::OsdModelSettings& model);
std::string DescribeHwAccel(const utils::StreamId& stream, const std::string& hwdec, const std::string& hwenc);
std::string DescribeStreamSniffer(const utils::StreamId& stream, StreamQuality quality, const Json::Value& settings);
std::string DescribeEventSource(const vid_db::event::SourceSettings& settings, const vs_service::OutParams& out);
std::string DescribePtzDevice(const vid_db::ptz::PtzServiceSettings& settings, const vs_service::OutParams& out);
std::string DescribeP2tDevice(const vid_db::p2t::Settings& settings, const vs_service::OutParams& out);
// AddAnalyticsProcessor and AddAnalyticsProcessorCdi.
std::string DescribeAnalyticsModule(const vs_vca::ModuleSettings& module);
std::string DescribeCdiService(const vs_cdi::CdiSettings& settings);
// The benchmarks; `gated` only for an asynchronous one.
std::string DescribeHwAccelBenchmark(bool all, const CMainApp::HwAccelLimits& results, bool gated = false);
std::string DescribeOrphanedFaces(const Json::Value& analytics, const std::vector<utils::StreamId>& streams);
std::string DescribePreview(const utils::StreamId& stream, StreamQuality quality, bool keyFramesOnly,
                            unsigned gridColumns, const AUDIO_FORMAT* format, const CPreviewStreamCallback* callback);
// The calls that name one stream only: "stream=<its integer form>".
std::string DescribeStream(const utils::StreamId& stream);
std::string DescribeSensitivity(const utils::StreamId& stream, int sensitivity);
std::string DescribeExcludeZones(const utils::StreamId& stream,
                                 const std::vector<vid_db::motion_detector::Rectangle>& zones);
// UpdateSoundDetector and SetupSoundDetector.
std::string DescribeSoundDetector(const utils::StreamId& stream, int threshold, const CPreviewStreamCallback* callback);
// A null task shows the stream alone.
std::string DescribeSchedulerTask(const utils::StreamId& stream, const utils::DayInterval* task);
std::string DescribeWatchLive(utils::EntityId camera, bool sink);

}  // namespace vs_core
