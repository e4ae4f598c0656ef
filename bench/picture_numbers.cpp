/*
 * Reads the number painted into each camera picture and pairs it with the time the picture
 * arrived, for a live fMP4 stream and for a plain RTSP client. Packets are gathered with their
 * arrival times first and decoded later: a NumberReader takes each packet under an index, and that
 * index leads from the decoded number back to the time. DelaysBehind matches the two lists by
 * number and subtracts the times. PlainRtspClient fills its list on its own thread, under a mutex.
 * ReadClipFacts stands apart and measures a clip file from the sizes and times of its packets.
 */
#include "picture_numbers.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>
#include <utility>

namespace bench_media {

namespace {

// The blocks of the picture's number (make_camera_clip.sh): 16 of them, 120
// pixels wide and 64 high, across the top.
constexpr int kBits = 16;
constexpr int kBlockWidth = 120;
constexpr int kBlockHeight = 64;

std::string AvError(int error) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(error, text, sizeof(text));
  return text;
}

// The number a decoded picture carries; -1 when a block is neither clearly
// white nor clearly black (a damaged or half-decoded picture).
int NumberOf(const AVFrame& frame) {
  // All 16 blocks must fit, so a picture under 1920 by 64 has no number; this also keeps the reads
  // below inside the plane.
  if (frame.width < kBits * kBlockWidth || frame.height < kBlockHeight) return -1;
  int number = 0;
  for (int bit = 0; bit < kBits; ++bit) {
    long sum = 0;
    int count = 0;
    // Only the middle of a block is averaged, rows 16 to 47 and 60 of its 120 columns, so that
    // edges blurred by compression do not count. For block 1 the columns are 150 to 209.
    for (int y = kBlockHeight / 4; y < kBlockHeight * 3 / 4; ++y) {
      // Rows lie linesize bytes apart, which can be more than the width because of padding.
      const std::uint8_t* row = frame.data[0] + static_cast<std::ptrdiff_t>(y) * frame.linesize[0];
      for (int x = bit * kBlockWidth + kBlockWidth / 4; x < (bit + 1) * kBlockWidth - kBlockWidth / 4; ++x) {
        sum += row[x];
        ++count;
      }
    }
    const long mean = sum / count;
    // A mean of 64 or less is a 0 and 176 or more a 1; one block in between rejects the whole
    // picture, since a single wrong bit would give another picture's number.
    if (mean > 64 && mean < 176) return -1;
    // The leftmost block is the highest bit: with only the last and the third from last white, the
    // number is binary 101, so 5.
    number = number << 1 | (mean >= 176 ? 1 : 0);
  }
  return number;
}

// Decodes pictures given in order from the first key frame on and keeps the
// number of each by the index it was given with.
class NumberReader {
 public:
  explicit NumberReader(const AVCodecParameters& parameters) {
    const AVCodec* codec = avcodec_find_decoder(parameters.codec_id);
    if (codec == nullptr) throw std::runtime_error("no decoder for the camera's video");
    context_ = avcodec_alloc_context3(codec);
    frame_ = av_frame_alloc();
    if (context_ == nullptr || frame_ == nullptr) throw std::runtime_error("out of memory");
    if (avcodec_parameters_to_context(context_, &parameters) < 0) throw std::runtime_error("bad video parameters");
    // After the run: threads only make it quicker.
    context_->thread_count = 0;
    const int opened = avcodec_open2(context_, codec, nullptr);
    if (opened < 0) throw std::runtime_error("cannot open the decoder: " + AvError(opened));
  }
  ~NumberReader() {
    avcodec_free_context(&context_);
    av_frame_free(&frame_);
  }
  NumberReader(const NumberReader&) = delete;
  NumberReader& operator=(const NumberReader&) = delete;

  // The packet's times are replaced by the index.
  void Give(AVPacket& packet, std::int64_t index) {
    if (!started_ && (packet.flags & AV_PKT_FLAG_KEY) == 0) return;
    started_ = true;
    // The decoder hands pts on to the frame it makes of the packet, so Receive can tell which
    // packet a frame came from even when frames come out late.
    packet.pts = index;
    packet.dts = index;
    // A damaged picture is only a picture without a number.
    if (avcodec_send_packet(context_, &packet) == AVERROR(EAGAIN)) {
      // EAGAIN means the decoder takes no more input until its finished frames are fetched; the
      // packet was not consumed, so it is sent again after that.
      Receive();
      avcodec_send_packet(context_, &packet);
    }
    Receive();
  }

  // The numbers by index, once every picture is out.
  std::map<std::int64_t, int> Finish() {
    avcodec_send_packet(context_, nullptr);
    Receive();
    return std::move(numbers_);
  }

 private:
  // Takes every frame that is ready and stops at the first nonzero result, be it "needs more
  // input", the end or an error. Frames without a readable number leave no entry, so the map can
  // have gaps.
  void Receive() {
    while (avcodec_receive_frame(context_, frame_) == 0) {
      const int number = NumberOf(*frame_);
      if (number >= 0 && frame_->pts != AV_NOPTS_VALUE) numbers_[frame_->pts] = number;
      av_frame_unref(frame_);
    }
  }

  AVCodecContext* context_ = nullptr;
  AVFrame* frame_ = nullptr;
  bool started_ = false;
  std::map<std::int64_t, int> numbers_;
};

// The read position of ReadMemory in a string it does not own; the string has to outlive the
// demuxer.
struct Memory {
  const std::string* bytes = nullptr;
  std::size_t at = 0;
};

// The demuxer's read callback: copies at most `size` bytes and moves on. The end must be reported
// as AVERROR_EOF, not as 0 bytes.
int ReadMemory(void* opaque, std::uint8_t* buffer, int size) {
  auto* memory = static_cast<Memory*>(opaque);
  const std::size_t left = memory->bytes->size() - memory->at;
  if (left == 0) return AVERROR_EOF;
  const std::size_t n = std::min(left, static_cast<std::size_t>(size));
  std::memcpy(buffer, memory->bytes->data() + memory->at, n);
  memory->at += n;
  return static_cast<int>(n);
}

using FormatPointer = std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)>;
using PacketPointer = std::unique_ptr<AVPacket, void (*)(AVPacket*)>;

PacketPointer NewPacket() {
  PacketPointer packet(av_packet_alloc(), [](AVPacket* p) { av_packet_free(&p); });
  if (!packet) throw std::runtime_error("out of memory");
  return packet;
}

}  // namespace

std::vector<NumberedArrival> NumberedPictures(const std::vector<TimedMessage>& messages) {
  // The stream as one file, read as it came (not seekable).
  std::string file;
  // The offset of each message's first byte in `file`, ascending, to find a packet's message by
  // its position.
  std::vector<std::size_t> starts;
  for (const TimedMessage& message : messages) {
    starts.push_back(file.size());
    file += message.bytes;
  }
  Memory memory{&file, 0};
  AVFormatContext* raw = avformat_alloc_context();
  if (raw == nullptr) throw std::runtime_error("out of memory");
  constexpr int kBuffer = 64 * 1024;
  auto* buffer = static_cast<unsigned char*>(av_malloc(kBuffer));
  raw->pb = avio_alloc_context(buffer, kBuffer, 0, &memory, &ReadMemory, nullptr, nullptr);
  if (buffer == nullptr || raw->pb == nullptr) throw std::runtime_error("out of memory");
  // Tells libavformat that the I/O context is the caller's, so closing the input leaves it for
  // freeIo.
  raw->flags |= AVFMT_FLAG_CUSTOM_IO;
  // Kept apart from `raw`, because a failed avformat_open_input frees the context and nulls the
  // pointer.
  AVIOContext* io = raw->pb;
  const int opened = avformat_open_input(&raw, nullptr, av_find_input_format("mp4"), nullptr);
  FormatPointer input(raw, [](AVFormatContext* c) {
    if (c != nullptr) avformat_close_input(&c);
  });
  const auto freeIo = [&io] {
    // Freed through the context and not through `buffer`, as libavformat may have put another
    // buffer in its place.
    av_freep(&io->buffer);
    avio_context_free(&io);
  };
  if (opened < 0) {
    freeIo();
    throw std::runtime_error("cannot read the live stream's MP4: " + AvError(opened));
  }
  int video = -1;
  for (unsigned i = 0; i < input->nb_streams && video < 0; ++i) {
    if (input->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) video = static_cast<int>(i);
  }
  std::vector<NumberedArrival> pictures;
  try {
    if (video < 0) throw std::runtime_error("the live stream has no video");
    NumberReader reader(*input->streams[video]->codecpar);
    std::vector<Clock::time_point> arrivals;
    PacketPointer packet = NewPacket();
    while (av_read_frame(input.get(), packet.get()) >= 0) {
      if (packet->stream_index == video && packet->pos >= 0) {
        // upper_bound finds the first message that starts after the packet, so the one before it
        // holds the packet's first byte. With starts 0, 700 and 1500, position 900 finds index 2
        // and yields message 1. An empty message shares its start with the next one, and the later
        // of them is taken.
        const auto holder = std::upper_bound(starts.begin(), starts.end(), static_cast<std::size_t>(packet->pos));
        arrivals.push_back(messages[static_cast<std::size_t>(holder - starts.begin()) - 1].at);
        // The index is the place of this packet's time in `arrivals`, which grows by one for each
        // packet given.
        reader.Give(*packet, static_cast<std::int64_t>(arrivals.size() - 1));
      }
      av_packet_unref(packet.get());
    }
    for (const auto& [index, number] : reader.Finish()) {
      pictures.push_back({number, arrivals[static_cast<std::size_t>(index)]});
    }
  } catch (...) {
    // The input goes first, since closing it may still use the I/O context.
    input.reset();
    freeIo();
    throw;
  }
  input.reset();
  freeIo();
  return pictures;
}

class PlainRtspClient::Private {
 public:
  std::string url;
  std::atomic<bool> stop{false};
  // Guards error, parameters and pictures, which the reading thread writes while others may ask
  // for them.
  mutable std::mutex mutex;
  std::string error;
  // Null until the reading thread has found the video stream; NumberedPictures then returns an
  // empty list.
  AVCodecParameters* parameters = nullptr;
  struct Picture {
    Clock::time_point at;
    std::string data;
    bool key = false;
  };
  std::vector<Picture> pictures;
  std::thread thread;

  // libavformat polls this during blocking calls and gives up on a nonzero result, so Stop need
  // not wait for the camera to send something.
  static int Interrupt(void* opaque) { return static_cast<Private*>(opaque)->stop ? 1 : 0; }

  void Run() {
    AVFormatContext* raw = avformat_alloc_context();
    if (raw == nullptr) return Fail("out of memory");
    raw->interrupt_callback = {&Private::Interrupt, this};
    AVDictionary* options = nullptr;
    av_dict_set(&options, "rtsp_transport", "tcp", 0);
    av_dict_set(&options, "timeout", "5000000", 0);
    const int opened = avformat_open_input(&raw, url.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (opened < 0) return Fail("cannot open " + url + ": " + AvError(opened));
    FormatPointer input(raw, [](AVFormatContext* c) { avformat_close_input(&c); });
    // No probing of the streams: the description says enough to decode
    // later, and probing would hold the first packets back.
    int video = -1;
    for (unsigned i = 0; i < input->nb_streams && video < 0; ++i) {
      if (input->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) video = static_cast<int>(i);
    }
    if (video < 0) return Fail("the camera has no video");
    {
      std::lock_guard<std::mutex> lock(mutex);
      parameters = avcodec_parameters_alloc();
      if (parameters == nullptr || avcodec_parameters_copy(parameters, input->streams[video]->codecpar) < 0)
        return Fail("out of memory");
    }
    PacketPointer packet = NewPacket();
    int read = 0;
    while ((read = av_read_frame(input.get(), packet.get())) >= 0) {
      // Taken before the copy and the lock, so that neither adds to the arrival time.
      const Clock::time_point at = Clock::now();
      if (packet->stream_index == video) {
        // Copies the bytes, because the packet gives up its buffer at the unref below.
        Picture picture{at, std::string(reinterpret_cast<const char*>(packet->data), packet->size),
                        (packet->flags & AV_PKT_FLAG_KEY) != 0};
        std::lock_guard<std::mutex> lock(mutex);
        pictures.push_back(std::move(picture));
      }
      av_packet_unref(packet.get());
    }
    // An end brought about by Stop is no error.
    if (!stop) Fail("the camera's stream ended: " + AvError(read));
  }

  void Fail(const std::string& what) {
    std::lock_guard<std::mutex> lock(mutex);
    error = what;
  }
};

PlainRtspClient::PlainRtspClient(std::string url) : d_(std::make_unique<Private>()) {
  static std::once_flag network;
  std::call_once(network, [] { avformat_network_init(); });
  d_->url = std::move(url);
  // Started last, as Run reads the url without a lock.
  d_->thread = std::thread([this] { d_->Run(); });
}

PlainRtspClient::~PlainRtspClient() {
  // Joins the thread before the parameters it may be using are freed.
  Stop();
  avcodec_parameters_free(&d_->parameters);
}

void PlainRtspClient::Stop() {
  d_->stop = true;
  // A second call, as from the destructor after an explicit Stop, finds nothing left to join.
  if (d_->thread.joinable()) d_->thread.join();
}

std::string PlainRtspClient::Error() const {
  std::lock_guard<std::mutex> lock(d_->mutex);
  return d_->error;
}

// Decodes everything anew at each call and holds the mutex throughout, which would keep the
// reading thread from storing packets; hence Stop comes first.
std::vector<NumberedArrival> PlainRtspClient::NumberedPictures() const {
  std::lock_guard<std::mutex> lock(d_->mutex);
  std::vector<NumberedArrival> pictures;
  if (d_->parameters == nullptr) return pictures;
  NumberReader reader(*d_->parameters);
  PacketPointer packet = NewPacket();
  for (std::size_t i = 0; i < d_->pictures.size(); ++i) {
    Private::Picture& picture = d_->pictures[i];
    // The packet only borrows the stored bytes; the pointer is cleared again after the call.
    packet->data = reinterpret_cast<std::uint8_t*>(picture.data.data());
    packet->size = static_cast<int>(picture.data.size());
    packet->flags = picture.key ? AV_PKT_FLAG_KEY : 0;
    reader.Give(*packet, static_cast<std::int64_t>(i));
    packet->data = nullptr;
    packet->size = 0;
  }
  for (const auto& [index, number] : reader.Finish()) {
    pictures.push_back({number, d_->pictures[static_cast<std::size_t>(index)].at});
  }
  return pictures;
}

ClipFacts ReadClipFacts(const std::string& path, double seconds) {
  AVFormatContext* raw = nullptr;
  if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) throw std::runtime_error("cannot open " + path);
  FormatPointer input(raw, [](AVFormatContext* c) { avformat_close_input(&c); });
  if (avformat_find_stream_info(input.get(), nullptr) < 0) throw std::runtime_error("cannot read " + path);
  const int video = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  const int audio = av_find_best_stream(input.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (video < 0) throw std::runtime_error(path + " has no video");
  ClipFacts facts;
  facts.width = input->streams[video]->codecpar->width;
  facts.height = input->streams[video]->codecpar->height;
  if (audio >= 0) facts.audioCodec = avcodec_get_name(input->streams[audio]->codecpar->codec_id);
  const AVRational base = input->streams[video]->time_base;
  std::int64_t bytes = 0;
  double first = -1;
  double last = 0;
  double lastDuration = 0;
  std::vector<double> keys;
  PacketPointer packet = NewPacket();
  while (av_read_frame(input.get(), packet.get()) >= 0) {
    if (packet->stream_index == video && packet->dts != AV_NOPTS_VALUE) {
      const double at = static_cast<double>(packet->dts) * av_q2d(base);
      if (first < 0) first = at;
      // Time counts from the first video packet, not from zero, so a clip whose timestamps start
      // later is measured over the same length.
      if (at - first >= seconds) {
        av_packet_unref(packet.get());
        break;
      }
      bytes += packet->size;
      last = at;
      lastDuration = static_cast<double>(packet->duration) * av_q2d(base);
      if ((packet->flags & AV_PKT_FLAG_KEY) != 0) keys.push_back(at);
    }
    av_packet_unref(packet.get());
  }
  // Adds the last packet's duration: 50 pictures at 25 a second start at 0 to 1.96 s but last 2 s.
  // Then 500000 bytes give 500000 * 8 / 2 / 1000 = 2000 kbit/s.
  const double span = last + lastDuration - first;
  if (span > 0) facts.videoKbitPerSecond = static_cast<double>(bytes) * 8 / span / 1000;
  // Three keys at 0, 2 and 4 s enclose two gaps: 4 / 2 = 2 s. With fewer than two keys it stays 0.
  if (keys.size() > 1) facts.keyFrameSeconds = (keys.back() - keys.front()) / static_cast<double>(keys.size() - 1);
  return facts;
}

std::vector<double> DelaysBehind(const std::vector<NumberedArrival>& plain, const std::vector<TimedMessage>& stream) {
  constexpr auto kSamePicture = std::chrono::seconds(20);
  // Without a media segment after the init segment there is no moment from which the viewer
  // watched.
  if (stream.size() < 2) return {};
  const Clock::time_point watching = stream[1].at;
  // A multimap, as a looping clip brings the same number more than once; equal numbers keep the
  // order in which they were inserted.
  std::multimap<int, Clock::time_point> reference;
  for (const auto& picture : plain) {
    if (picture.at >= watching) reference.emplace(picture.number, picture.at);
  }
  std::vector<double> delays;
  for (const auto& picture : NumberedPictures(stream)) {
    const auto [first, last] = reference.equal_range(picture.number);
    for (auto it = first; it != last; ++it) {
      // Takes the first arrival less than 20 s away on either side. If number 5 came to the plain
      // client at 10 s and 70 s and to the viewer at 70.3 s, the first is 60.3 s off and passed
      // over, and the second gives 300 ms. The delay is negative when the viewer had the picture
      // first.
      if (it->second > picture.at - kSamePicture && it->second < picture.at + kSamePicture) {
        delays.push_back(std::chrono::duration<double, std::milli>(picture.at - it->second).count());
        break;
      }
    }
  }
  return delays;
}

}  // namespace bench_media
