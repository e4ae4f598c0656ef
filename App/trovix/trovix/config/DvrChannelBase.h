// The number of a DVR model's first channel, by which channel numbers in the
// file are counted: the file stores the channel number less this base.
#pragma once

#include <QString>

#include <cstdint>
#include <memory>
#include <string>

namespace trovix {

class DvrChannelBaseLookup {
 public:
  virtual ~DvrChannelBaseLookup() = default;
  // The model's first channel number; 0 when the model is unknown.
  virtual std::int32_t ChannelBase(const QString& manufacturer, const QString& model) = 0;
};

// Asks the camera model dictionary ("camera_list.json" in the "Resources"
// directory next to the executable unless another file is given). The
// dictionary is loaded on the first question and each model is asked once
// while the object lives, so one lookup serves a whole reading or writing of
// the file.
class DictionaryDvrChannelBaseLookup : public DvrChannelBaseLookup {
 public:
  explicit DictionaryDvrChannelBaseLookup(std::string dictionaryPath = std::string());
  ~DictionaryDvrChannelBaseLookup() override;
  DictionaryDvrChannelBaseLookup(const DictionaryDvrChannelBaseLookup&) = delete;
  DictionaryDvrChannelBaseLookup& operator=(const DictionaryDvrChannelBaseLookup&) = delete;

  std::int32_t ChannelBase(const QString& manufacturer, const QString& model) override;

 private:
  class Private;
  std::unique_ptr<Private> d_;
};

// One question to the dictionary.
std::int32_t GetDvrChannelBase(const QString& manufacturer, const QString& model);

}  // namespace trovix
