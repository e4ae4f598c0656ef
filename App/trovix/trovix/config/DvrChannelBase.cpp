/*
 * Answers a model's first channel number from a map of earlier answers and asks the introspection
 * factory only about a pair not seen before. An answer of 0 is cached like the others, so a failed
 * question is not repeated by the same object.
 */
#include "config/DvrChannelBase.h"

#include <map>
#include <string>
#include <utility>

#include "introspection/factory.h"

namespace trovix {

class DictionaryDvrChannelBaseLookup::Private {
 public:
  explicit Private(std::string dictionaryPath) : dictionaryPath_(std::move(dictionaryPath)) {}

  std::int32_t Ask(const QString& manufacturer, const QString& model) {
    // The factory is built on the first cache miss and kept, so a lookup that is never asked loads
    // nothing.
    if (!factory_) {
      introspection::Factory::Params parameters;
      utils::StringPairList& dictionary = parameters[introspection::Factory::kJsonList];
      if (!dictionaryPath_.empty()) dictionary.AddValue("source", dictionaryPath_);
      factory_ = std::make_unique<introspection::Factory>(parameters);
    }
    const auto updater =
        factory_->DvrUpdater(manufacturer.toUtf8().toStdString(), model.toUtf8().toStdString(), nullptr);
    // A missing updater and a failed update both give 0, which a caller cannot tell from a first
    // channel that really is 0.
    if (!updater || updater->Update(utils::StringPairList()) != introspection::kOk) return 0;
    return updater->GetDeviceInfo().Value().first_channel;
  }

  const std::string dictionaryPath_;
  std::map<std::pair<QString, QString>, std::int32_t> bases_;
  std::unique_ptr<introspection::Factory> factory_;
};

DictionaryDvrChannelBaseLookup::DictionaryDvrChannelBaseLookup(std::string dictionaryPath)
    : d_(std::make_unique<Private>(std::move(dictionaryPath))) {}

DictionaryDvrChannelBaseLookup::~DictionaryDvrChannelBaseLookup() = default;

std::int32_t DictionaryDvrChannelBaseLookup::ChannelBase(const QString& manufacturer, const QString& model) {
  const auto key = std::make_pair(manufacturer, model);
  const auto found = d_->bases_.find(key);
  if (found != d_->bases_.end()) return found->second;
  const std::int32_t base = d_->Ask(manufacturer, model);
  d_->bases_.emplace(key, base);
  return base;
}

std::int32_t GetDvrChannelBase(const QString& manufacturer, const QString& model) {
  DictionaryDvrChannelBaseLookup lookup;
  return lookup.ChannelBase(manufacturer, model);
}

}  // namespace trovix
