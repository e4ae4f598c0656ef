// The Qt Multimedia format of a preview PCM format. Only the sound output
// module and its tests include this: it needs Qt5Multimedia, which nothing
// else of the desktop links.
#pragma once

#include <QAudioFormat>

#include "preview/widgets/AudioOutputPort.h"

namespace trovix {

inline QAudioFormat ToQAudioFormat(const PcmFormat& pcm) {
  QAudioFormat format;
  format.setCodec(QStringLiteral("audio/pcm"));
  format.setSampleRate(pcm.sampleRate);
  format.setChannelCount(pcm.channels);
  format.setByteOrder(QAudioFormat::LittleEndian);
  switch (pcm.sampleType) {
    case PcmSampleType_t::kUnsignedInt: format.setSampleType(QAudioFormat::UnSignedInt); break;
    case PcmSampleType_t::kSignedInt: format.setSampleType(QAudioFormat::SignedInt); break;
    case PcmSampleType_t::kFloat: format.setSampleType(QAudioFormat::Float); break;
  }
  format.setSampleSize(pcm.sampleSize);
  return format;
}

}  // namespace trovix
