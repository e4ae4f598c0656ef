/*
 * Builds the argument text of a call as name=value pairs divided by spaces. The public functions
 * read settings structures and hand nested parts to the private Describe overloads and small
 * helpers, which return finished pieces to be joined. QuotedUrl is the route for URL fields,
 * Compact the one for JSON values, and a new field should follow the same routes. Nothing is kept
 * between calls except one JSON writer per thread, so the functions can be called in any order.
 */
#include "simulated/call_descriptions.h"

#include <json/writer.h>

#include <memory>
#include <sstream>
#include <utility>

#include "platform/vscore/utils/url.h"

namespace vs_core {

namespace {

// The fixed mask hides the length of the secret too, while an empty secret stays empty, so a
// reader can still tell whether a password was given.
std::string Masked(const std::string& secret) { return secret.empty() ? std::string() : "***"; }

// The DVR appears only when its id is valid. A unit u1 without one, with channel 1 mapped to cam,
// gives "out={unit=`u1' channels={1:`cam'}}".
std::string Describe(const vs_service::OutParams& out) {
  std::ostringstream text;
  text << "out={unit=" << Quoted(out.unitId);
  if (out.dvrId.IsValid()) text << " dvr=" << out.dvrId;
  text << " channels={";
  bool first = true;
  for (const auto& channel : out.channels) {
    text << (first ? "" : ",") << channel.first << ":" << Quoted(channel.second.channel);
    first = false;
  }
  text << "}}";
  return text.str();
}

// The "#" is written even when the text part is empty, so the result is never empty; the list
// overload below relies on that.
std::string Describe(const vs_msg::Id& id) { return std::to_string(id.number) + "#" + id.text; }

std::string Describe(const std::vector<vs_msg::Id>& ids) {
  std::string text;
  // An empty text means that no id has been added yet, so the comma is left out. Ids 1#a and 2#b
  // give "[1#a,2#b]", and an empty list gives "[]".
  for (const vs_msg::Id& id : ids) text += (text.empty() ? "" : ",") + Describe(id);
  return "[" + text + "]";
}

// The properties by name; values of a type no caller sets show as "?".
std::string Describe(const utils::PropertyMap& properties) {
  std::ostringstream out;
  for (const std::string& name : properties.Names()) {
    // The result of Find is dereferenced unchecked, which holds as long as Names() lists only
    // names that Find knows.
    const boost::any& value = *properties.Find(name);
    // Each property brings its own leading space, so the caller must not add one.
    out << " " << name << "=";
    // The pointer form of any_cast gives null on another type instead of throwing, which lets the
    // branches be tried in turn. The match is exact: a const char* is not taken for a std::string.
    // A new property type needs a branch of its own.
    if (const auto* text = boost::any_cast<std::string>(&value)) {
      // The name decides how a string is shown: one that contains "Url", such as "baseUrl", goes
      // through QuotedUrl. The match is case-sensitive.
      out << (name.find("Url") != std::string::npos ? QuotedUrl(*text) : Quoted(*text));
    } else if (const auto* flag = boost::any_cast<bool>(&value)) {
      out << (*flag ? "true" : "false");
    } else if (const auto* deviceClass = boost::any_cast<vs_cdi::DeviceClass>(&value)) {
      out << static_cast<int>(*deviceClass);
    } else if (const auto* ids = boost::any_cast<std::vector<vs_msg::Id>>(&value)) {
      out << Describe(*ids);
    } else if (const auto* channels = boost::any_cast<vs_cdi::ChannelMap>(&value)) {
      out << "{";
      bool first = true;
      for (const auto& channel : *channels) {
        // The URL follows the unit ids with no separator; its opening quote marks where it starts.
        out << (first ? "" : ",") << Describe(channel.first) << ":" << Describe(channel.second.unitIds)
            << QuotedUrl(channel.second.url);
        first = false;
      }
      out << "}";
    } else {
      out << "?";
    }
  }
  return out.str();
}

std::string Describe(const CMainApp::HwAccelLimits& limits) {
  std::ostringstream out;
  out << "{";
  // One flag spans both loops, so commas stay right across codecs and a codec without entries
  // leaves no stray one. Codec A with x=4 and y=2, then B with x=1, gives "{A:x=4,A:y=2,B:x=1}".
  bool first = true;
  for (const auto& codec : limits) {
    for (const auto& accel : codec.second) {
      out << (first ? "" : ",") << codec.first << ":" << accel.first << "=" << accel.second;
      first = false;
    }
  }
  out << "}";
  return out.str();
}

// Takes a container of pairs with string keys and shows the keys alone. Quoted never returns an
// empty text, so an empty `names` marks the first channel even if its key is empty.
template <class Channels>
std::string ChannelNames(const Channels& channels) {
  std::string names;
  for (const auto& channel : channels) names += (names.empty() ? "" : ",") + Quoted(channel.first);
  return "[" + names + "]";
}

// Tells only whether a callback is given and never dereferences it. A printed address would change
// from run to run and make journals hard to compare.
std::string Callback(const CPreviewStreamCallback* callback) { return callback ? "set" : "none"; }

}  // namespace

// The opening and closing marks differ, so the ends of a value stay visible even when it has
// spaces. Marks inside the text are not escaped: the result is for reading, not for parsing back.
std::string Quoted(const std::string& text) { return "`" + text + "'"; }

// The URL is prepared before it is quoted, so that PrepareUrlForLogging gets the bare URL without
// the marks.
std::string QuotedUrl(const std::string& url) { return Quoted(utils::PrepareUrlForLogging(url)); }

std::string Compact(const Json::Value& value) {
  // One writer per thread, made once: a writer keeps state while it writes.
  thread_local const std::unique_ptr<Json::StreamWriter> writer = [] {
    Json::StreamWriterBuilder builder;
    // An empty indentation makes the writer leave out line breaks and indents; the journal file,
    // which holds one call per line, depends on it.
    builder["indentation"] = "";
    // The builder hands over a raw pointer that the caller owns; the unique_ptr frees it when the
    // thread ends.
    return std::unique_ptr<Json::StreamWriter>(builder.newStreamWriter());
  }();
  std::ostringstream out;
  writer->write(value, &out);
  return out.str();
}

// Spaces divide archives and DVRs, commas divide what is inside them. Archive 3, disabled, with
// camera 7 at quality 2, followed by an enabled archive 4 without cameras, reads
// "archives=[3(off){7:2} 4{}]".
std::string DescribeConfigure(const VideoServer::Settings& s) {
  std::ostringstream out;
  out << "appName=" << Quoted(s.appName) << " appMode=" << Quoted(s.appMode) << " buildType=" << Quoted(s.buildType)
      << " archives=[";
  for (std::size_t i = 0; i < s.archives.size(); ++i) {
    const VideoServer::ArchiveSettings& archive = s.archives[i];
    out << (i ? " " : "") << archive.id << (archive.enabled ? "" : "(off)") << "{";
    for (std::size_t c = 0; c < archive.cameras.size(); ++c) {
      out << (c ? "," : "") << archive.cameras[c].id << ":" << archive.cameras[c].quality;
    }
    out << "}";
  }
  out << "] dvrs=[";
  for (std::size_t i = 0; i < s.dvrs.size(); ++i) {
    const VideoServer::DvrSettings& dvr = s.dvrs[i];
    out << (i ? " " : "") << dvr.id << Quoted(dvr.name) << "{";
    for (std::size_t c = 0; c < dvr.channels.size(); ++c) {
      out << (c ? "," : "") << dvr.channels[c].stream << ":" << dvr.channels[c].channel;
    }
    out << "}";
  }
  out << "] channels=[";
  bool first = true;
  // Only the keys of the channels are shown, so a change in a channel's own settings does not
  // alter the text.
  for (const auto& channel : s.channels) {
    out << (first ? "" : ",") << channel.first;
    first = false;
  }
  out << "] proxy=";
  // Host, port and user are shown only while the proxy is in use; otherwise the text is
  // "proxy=off", even if those fields are filled in.
  if (s.useHttpProxy) {
    out << Quoted(s.httpProxyHost + ":" + std::to_string(s.httpProxyPort)) << " proxyUser=" << Quoted(s.httpProxyUser)
        << " proxyPassword=" << Masked(s.httpProxyPassword);
  } else {
    out << "off";
  }
  out << " localView=" << s.localViewEnabled;
  return out.str();
}

std::string DescribeStartVideoServer(long uin, const std::string& password) {
  return "uin=" + std::to_string(uin) + " password=" + Masked(password);
}

std::string DescribeVideoInputDevice(const vs_stream::MediaStreamSettings& stream,
                                     const vs_stream::MediaSourceSettings& source) {
  std::ostringstream arguments;
  arguments << "stream=" << stream.id << " name=" << Quoted(stream.name) << " url=" << QuotedUrl(source.video.url)
            << " audio=" << source.video.audio;
  // A separate audio source is optional and must be tested before its URL is read.
  if (source.audio) arguments << " audioSource=" << QuotedUrl(source.audio->url);
  arguments << " bufferBytes=" << stream.bufferLimitBytes << " bufferSec=" << stream.bufferLimitSec
            << " rtspTransport=" << source.video.rtspTransport << " connectionPing=" << source.video.connectionPing;
  // Flags that are off leave no text, so a missing name means false: with probeMode alone set, the
  // loop adds just " probeMode=1". A new flag needs only a row here.
  const std::pair<const char*, bool> flags[] = {
      {"cameraMotion", stream.cameraMotion},
      {"forceActive", stream.forceActive},
      {"probeMode", stream.probeMode},
      {"timestampControl", stream.timestampControl},
      {"disableTimeShift", stream.disableTimeShift},
  };
  for (const auto& flag : flags) {
    if (flag.second) arguments << " " << flag.first << "=1";
  }
  // One nonzero limit is enough to show both: video 5000 with audio 0 reads "maxFrameSize=5000/0".
  if (source.video.videoMaxFrameSize || source.video.audioMaxFrameSize) {
    arguments << " maxFrameSize=" << source.video.videoMaxFrameSize << "/" << source.video.audioMaxFrameSize;
  }
  return arguments.str();
}

// Gives the number of texts but not their content, so two models with equally many texts read the
// same.
std::string DescribeOsdModel(const utils::StreamId& stream, const vs_osd::cfg::OsdModelSettings& model) {
  std::ostringstream arguments;
  arguments << "stream=" << stream << " texts=" << model.texts.size();
  return arguments.str();
}

std::string DescribeHwAccel(const utils::StreamId& stream, const std::string& hwdec, const std::string& hwenc) {
  std::ostringstream arguments;
  arguments << "stream=" << stream << " hwdec=" << Quoted(hwdec) << " hwenc=" << Quoted(hwenc);
  return arguments.str();
}

// The quality is written as the number of its enumerator, so renumbering the enum changes the
// journal text.
std::string DescribeStreamSniffer(const utils::StreamId& stream, StreamQuality quality, const Json::Value& settings) {
  std::ostringstream arguments;
  arguments << "stream=" << stream << " quality=" << static_cast<int>(quality) << " settings=" << Compact(settings);
  return arguments.str();
}

std::string DescribeEventSource(const vid_db::event::SourceSettings& settings, const vs_service::OutParams& out) {
  std::ostringstream arguments;
  arguments << "unit=" << Quoted(settings.unitId) << " type=" << Quoted(settings.type)
            << " url=" << QuotedUrl(settings.url) << " channels=" << ChannelNames(settings.channels)
            << " allEvents=" << settings.allEvents << " " << Describe(out);
  return arguments.str();
}

std::string DescribePtzDevice(const vid_db::ptz::PtzServiceSettings& settings, const vs_service::OutParams& out) {
  std::ostringstream arguments;
  arguments << "unit=" << Quoted(settings.unitId) << " type=" << Quoted(settings.type)
            << " url=" << QuotedUrl(settings.url) << " channels=[";
  bool first = true;
  for (const auto& channel : settings.channels) {
    // The loop is written out here, not left to ChannelNames, because an inverted channel carries
    // a mark: "[`a',`b'(inverted)]".
    arguments << (first ? "" : ",") << Quoted(channel.first) << (channel.second.invertPanTilt ? "(inverted)" : "");
    first = false;
  }
  arguments << "] " << Describe(out);
  return arguments.str();
}

std::string DescribeP2tDevice(const vid_db::p2t::Settings& settings, const vs_service::OutParams& out) {
  std::ostringstream arguments;
  arguments << "unit=" << Quoted(settings.unitId) << " type=" << Quoted(settings.type)
            << " url=" << QuotedUrl(settings.url) << " " << Describe(out);
  return arguments.str();
}

std::string DescribeAnalyticsModule(const vs_vca::ModuleSettings& module) {
  std::ostringstream arguments;
  arguments << "stream=" << module.streamId << " name=" << Quoted(module.name)
            << " settings=" << Compact(module.settings);
  return arguments.str();
}

std::string DescribeCdiService(const vs_cdi::CdiSettings& settings) {
  std::ostringstream arguments;
  // No space is written before the properties, since their Describe starts each one with a space.
  arguments << "type=" << Quoted(settings.GetServiceType()) << " protocol=" << Quoted(settings.GetProtocolName())
            << Describe(settings.properties);
  return arguments.str();
}

std::string DescribeHwAccelBenchmark(bool all, const CMainApp::HwAccelLimits& results, bool gated) {
  // The chain must start from a std::string, because two plain character pointers cannot be added.
  return std::string("all=") + (all ? "true" : "false") + " results=" + Describe(results) + (gated ? " gated" : "");
}

std::string DescribeOrphanedFaces(const Json::Value& analytics, const std::vector<utils::StreamId>& streams) {
  std::ostringstream arguments;
  arguments << "streams=[";
  for (std::size_t i = 0; i < streams.size(); ++i) arguments << (i ? "," : "") << streams[i];
  arguments << "] analytics=" << Compact(analytics);
  return arguments.str();
}

std::string DescribePreview(const utils::StreamId& stream, StreamQuality quality, bool keyFramesOnly,
                            unsigned gridColumns, const AUDIO_FORMAT* format, const CPreviewStreamCallback* callback) {
  std::ostringstream arguments;
  // The stream is not set to boolalpha, so keyFramesOnly appears as 1 or 0.
  arguments << "stream=" << stream << " quality=" << static_cast<int>(quality) << " keyFramesOnly=" << keyFramesOnly
            << " grid=" << gridColumns << " format=";
  // The format may be null and is then shown as "none"; otherwise it reads like "48000/2/1": rate,
  // channels, sample format.
  if (format) {
    arguments << format->sampleRate << "/" << format->channels << "/" << format->sampleFormat;
  } else {
    arguments << "none";
  }
  arguments << " callback=" << Callback(callback);
  return arguments.str();
}

std::string DescribeStream(const utils::StreamId& stream) { return "stream=" + std::to_string(stream.AsInt()); }

std::string DescribeSensitivity(const utils::StreamId& stream, int sensitivity) {
  std::ostringstream arguments;
  arguments << "stream=" << stream << " sensitivity=" << sensitivity;
  return arguments.str();
}

std::string DescribeExcludeZones(const utils::StreamId& stream,
                                 const std::vector<vid_db::motion_detector::Rectangle>& zones) {
  std::ostringstream arguments;
  // The zones pass through the motion detector's own JSON conversion, so the text follows any
  // change of that form.
  arguments << "stream=" << stream << " zones=" << Compact(vid_db::motion_detector::RectangleListToJson(zones));
  return arguments.str();
}

std::string DescribeSoundDetector(const utils::StreamId& stream, int threshold,
                                  const CPreviewStreamCallback* callback) {
  std::ostringstream arguments;
  arguments << "stream=" << stream << " threshold=" << threshold << " callback=" << Callback(callback);
  return arguments.str();
}

std::string DescribeSchedulerTask(const utils::StreamId& stream, const utils::DayInterval* task) {
  std::ostringstream arguments;
  arguments << "stream=" << stream;
  if (task) {
    arguments << " day=" << task->dayOfWeek << " begin=" << task->begin << " end=" << task->end
              << " action=" << task->action;
  }
  return arguments.str();
}

// The caller passes only whether a sink exists, shown with the same words as a callback.
std::string DescribeWatchLive(utils::EntityId camera, bool sink) {
  return "camera=" + camera.ToString() + " sink=" + (sink ? "set" : "none");
}

}  // namespace vs_core
