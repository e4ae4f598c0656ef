/*
 * Stands in for the tampering analytics of a camera by copying its pictures, with a border, to a
 * viewport camera. Modules are collected first; Start then taps the high stream of a module's
 * camera and pushes the framed pictures into a channel. The viewport camera's own stream reads
 * that channel through the input that InputsOf supplies. Both sides find the channel by the
 * viewport camera's id.
 */
#include "simulated/tampering.h"

#include <json/value.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "live_stream.h"
#include "platform/vscore/utils/utils_log.h"
#include "simulated/viewport.h"

namespace vs_core {

namespace {

// A tampering module of a camera, as simulated here.
struct TamperingModule {
  utils::EntityId camera;
  utils::EntityId overlayCamera;  // where its debug overlay goes; none: nowhere
  OverlayColour colour;
  std::string colourName;
};

// Gives a null value for a missing key, a non-object parent or a non-object member, so lookups can
// be chained without checks in between. The result refers into the given object and must not
// outlive it.
const Json::Value& ObjectMember(const Json::Value& object, const char* key) {
  static const Json::Value kNull;
  if (!object.isObject()) return kNull;
  const Json::Value& member = object[key];
  return member.isObject() ? member : kNull;
}

TamperingModule ReadTamperingModule(const vs_vca::ModuleSettings& module) {
  TamperingModule tampering;
  tampering.camera = module.streamId.GetEntityId();
  const Json::Value& outputs = ObjectMember(ObjectMember(module.settings, "core"), "outputs");
  if (outputs.isObject()) tampering.overlayCamera = utils::EntityId(outputs["debug_osd"]);
  const Json::Value& style = ObjectMember(ObjectMember(module.settings, "debug_osd"), "settings");
  tampering.colourName = style.isObject() && style["font_color"].isString() ? style["font_color"].asString() : "yellow";
  tampering.colour = OverlayColourByName(tampering.colourName);
  return tampering;
}

// Has no lock of its own: StreamEngine calls these methods with its mutex held. The picture tap
// runs later and touches just what it captured.
class TamperingSimulation : public AnalyticsModules {
 public:
  bool AddModule(const vs_vca::ModuleSettings& module) override {
    if (module.name != "tampering") return false;
    modules_.push_back(ReadTamperingModule(module));
    return true;
  }

  InputFactory InputsOf(utils::EntityId camera, const std::string& url) override {
    if (!IsViewportUrl(url)) return nullptr;
    // Whichever side asks first creates the channel, so the viewport's stream may be made before
    // or after Start sets the tap.
    std::shared_ptr<ViewportChannel> channel = ViewportOf(camera);
    return [channel](const SourceUrl&, const StopSignal& stop) { return MakeViewportInput(channel, stop); };
  }

  // The analysed camera's high stream is read for the module, and its
  // pictures, framed, go to the viewport camera.
  void Start(const StreamHost& host) override {
    for (const TamperingModule& module : modules_) {
      std::string text =
          "Analytics module \"tampering\" of camera " + module.camera.ToString() + " is simulated: it detects nothing";
      bool overlay = false;
      if (module.overlayCamera.IsValid()) {
        // One viewport URL among the camera's sources is enough.
        for (const std::string& url : host.urlsOf(module.overlayCamera)) overlay = overlay || IsViewportUrl(url);
      }
      // The stream is asked for only when there is somewhere to draw, because asking makes the
      // engine create it.
      std::shared_ptr<LiveStream> analysed = overlay ? host.highStreamOf(module.camera) : nullptr;
      if (analysed) {
        text += "; camera " + module.overlayCamera.ToString() + " shows its pictures inside a " + module.colourName +
                " border";
        std::shared_ptr<ViewportChannel> channel = ViewportOf(module.overlayCamera);
        const OverlayColour colour = module.colour;
        // The tap outlives this loop, so it holds the channel and colour by value. The picture is
        // read-only to it, hence the copy before drawing.
        analysed->AddPictureTap([channel, colour](const vs_stream::RgbFrame& picture) {
          std::vector<std::uint8_t> rgb(picture.data, picture.data + picture.size);
          DrawOverlayBorder(rgb, picture.width, picture.height, colour);
          channel->Push(std::move(rgb), picture.width, picture.height);
        });
        // Run comes after the tap is in place, so the first pictures are not missed.
        analysed->Run();
      }
      utils::LogOnChannel(MediaLogger(), ulxlog::kInfo, text);
    }
  }

  // Inputs and taps still hold their channels, which live on until those are gone. The modules
  // stay, so another Start sets them up again with new channels.
  void Stop() override { viewports_.clear(); }

 private:
  std::shared_ptr<ViewportChannel> ViewportOf(utils::EntityId camera) {
    auto& channel = viewports_[camera];
    if (!channel) channel = std::make_shared<ViewportChannel>();
    return channel;
  }

  std::vector<TamperingModule> modules_;
  std::map<utils::EntityId, std::shared_ptr<ViewportChannel>> viewports_;  // by viewport camera
};

}  // namespace

std::unique_ptr<AnalyticsModules> MakeTamperingSimulation() { return std::make_unique<TamperingSimulation>(); }

}  // namespace vs_core
