/*
 * Builds the pair of cameras for a module's debug overlay. The ids 0 and 1 are set on local
 * records, so the caller's device is unchanged. Levels missing on the way to "outputs" are created
 * as objects.
 */
#include "analytics/OverlayPreview.h"

#include "analytics/AnalyticsJson.h"

namespace trovix {

OverlayPreview MakeOverlayPreview(const ApplicationSettings::IpCamera& device, const std::string& moduleKey) {
  ApplicationSettings::IpCamera viewport;
  viewport.id = utils::EntityId::FromInt(0);
  viewport.streamHigh.url = "viewport://";

  ApplicationSettings::IpCamera analysed = device;
  analysed.id = utils::EntityId::FromInt(1);
  Json::Value& outputs =
      JsonObjectMemberRef(JsonObjectMemberRef(JsonObjectMemberRef(analysed.analytics, moduleKey), "core"), "outputs");
  outputs["debug_osd"] = viewport.id.AsInt();

  const StreamSettings streams{1, false};
  return OverlayPreview{utils::StreamId(viewport.id),
                        {PreviewCamera{analysed, streams}, PreviewCamera{viewport, streams}}};
}

}  // namespace trovix
