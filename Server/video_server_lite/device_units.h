// A camera's device services in the media core: its event source, PTZ
// service and p2t (pan-tilt) service, grouped into units. A unit is one
// service instance in the core: a stand-alone camera has units of its own,
// while the channel cameras of one DVR share one unit per service and type.
#pragma once

#include <map>
#include <string>

#include "platform/viddb/service_settings.h"
#include "platform/vscore/media/device_services.h"
#include "video_server_lite/device_announcements.h"
#include "video_server_lite/settings.h"

namespace video_server_lite {

// One unit: the service's settings and what the core is told of the
// streams it serves.
template <class ServiceSettings>
struct ServiceUnit {
  ServiceSettings settings;
  vs_service::OutParams out;
};

// Units by unit id.
using EventSourceUnits = std::map<std::string, ServiceUnit<vid_db::event::SourceSettings>>;
using PtzUnits = std::map<std::string, ServiceUnit<vid_db::ptz::PtzServiceSettings>>;
using P2tUnits = std::map<std::string, ServiceUnit<vid_db::p2t::Settings>>;

// "cam:" and the stream id's number.
std::string MakeCameraUnitId(const utils::StreamId& stream);
// "dvr:", the DVR id's number, ":" and the service text.
std::string MakeDvrUnitId(utils::EntityId dvrId, const std::string& service);
// The scheme of the URL; empty when it does not parse.
std::string GetUrlScheme(const std::string& url);

// Each adds at most one service of the camera to the units; a channel
// camera of a DVR in the table joins the DVR's unit.
void BuildEventSourceSettings(EventSourceUnits& units, const Settings::Camera& camera, const DvrChannelTable& table);
void BuildPtzServiceSettings(PtzUnits& units, const Settings::Camera& camera, const DvrChannelTable& table);
void BuildP2tSettings(P2tUnits& units, const Settings::Camera& camera, const DvrChannelTable& table);

}  // namespace video_server_lite
