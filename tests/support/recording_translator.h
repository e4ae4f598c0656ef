// A translator that translates nothing and records every text asked of it
// with its context and disambiguation, so a test can see in which context
// the code asks for each text.
//
//   test_support::RecordingTranslator translator;
//   QCoreApplication::installTranslator(&translator);
//   ... build the dialog ...
//   QVERIFY(translator.Asked("MyDialog", "Cancel"));
#pragma once

#include <QByteArray>
#include <QString>
#include <QTranslator>

#include <mutex>
#include <vector>

namespace test_support {

class RecordingTranslator : public QTranslator {
 public:
  struct Text {
    QByteArray context;
    QByteArray source;
    QByteArray disambiguation;  // empty when none was given
  };

  QString translate(const char* context, const char* source, const char* disambiguation, int /*n*/) const override {
    std::lock_guard<std::mutex> lock(mutex_);
    asked_.push_back({QByteArray(context), QByteArray(source), QByteArray(disambiguation)});
    return QString();
  }
  bool isEmpty() const override { return false; }

  std::vector<Text> Texts() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return asked_;
  }
  // True when the text was asked for in the context (with that
  // disambiguation, when one is given here).
  bool Asked(const QByteArray& context, const QByteArray& source,
             const QByteArray& disambiguation = QByteArray()) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Text& text : asked_) {
      if (text.context == context && text.source == source &&
          (disambiguation.isEmpty() || text.disambiguation == disambiguation)) {
        return true;
      }
    }
    return false;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    asked_.clear();
  }

 private:
  mutable std::mutex mutex_;
  mutable std::vector<Text> asked_;
};

}  // namespace test_support
