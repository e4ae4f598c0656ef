// The recorder of the record mode: the media core in its streams-only mode
// with one camera, whose high stream a sniffer writes into a daxo file.
#pragma once

#include <memory>
#include <string>

#include "video_server_lite/application.h"
#include "video_server_lite/settings.h"

namespace video_server_lite {

class StreamRecorder {
 public:
  struct Params {
    std::string filePath;
    Settings::Camera camera;  // its high stream is the one recorded
  };

  StreamRecorder();
  // Stops the core's streams.
  ~StreamRecorder();
  StreamRecorder(const StreamRecorder&) = delete;
  StreamRecorder& operator=(const StreamRecorder&) = delete;

  // Prepares the camera (id 0, "StreamRecorder" when unnamed, only the high
  // stream, detectors, PTZ and recording off, the sniffer writing the file)
  // and puts the application's core into its streams-only mode. The
  // application must outlive the recorder. Throws std::runtime_error; the
  // streams are stopped then.
  void Init(Application& application, const Params& params);
  // Adds the camera and starts the streams. Throws std::runtime_error.
  void Start();

 private:
  class Private;
  std::unique_ptr<Private> d_;
};

// Creates, initialises and starts a recorder, which the owner then holds.
// What a step throws is passed on; the recorder is gone then and its streams
// are stopped.
void StartStreamRecorder(std::unique_ptr<StreamRecorder>& owner, Application& application,
                         const StreamRecorder::Params& params);

}  // namespace video_server_lite
