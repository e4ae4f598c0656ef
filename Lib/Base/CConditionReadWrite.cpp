/*
 * Lets many readers or one writer in, with a mutex guarding a reader count and a writer state. A
 * writer announces itself first, which turns new readers away, and then sleeps until the last
 * reader leaves. Create must run before the gate is used, and each successful Enter is paired with
 * its Leave.
 */
#include "CConditionReadWrite.h"

#include <pthread.h>

namespace {

enum WriterState_t : std::uint32_t { kNoWriter = 0, kWriterWaits = 1, kWriterInside = 2 };

}  // namespace

class CConditionReadWrite::Private {
 public:
  pthread_mutex_t mutex;
  pthread_cond_t condition;
  std::uint32_t writerState = kNoWriter;
  std::uint32_t readers = 0;
};

CConditionReadWrite::CConditionReadWrite() : d_(std::make_unique<Private>()) {}

CConditionReadWrite::~CConditionReadWrite() = default;

std::int32_t CConditionReadWrite::Create() {
  pthread_mutex_init(&d_->mutex, nullptr);
  return pthread_cond_init(&d_->condition, nullptr);
}

std::int32_t CConditionReadWrite::Destroy() {
  pthread_mutex_destroy(&d_->mutex);
  return pthread_cond_destroy(&d_->condition);
}

bool CConditionReadWrite::EnterRead() {
  pthread_mutex_lock(&d_->mutex);
  // A waiting writer refuses readers as well, so a steady stream of them cannot hold it off.
  const bool entered = d_->writerState == kNoWriter;
  if (entered) ++d_->readers;
  pthread_mutex_unlock(&d_->mutex);
  return entered;
}

void CConditionReadWrite::LeaveRead() {
  pthread_mutex_lock(&d_->mutex);
  if (d_->readers > 0) --d_->readers;
  // Only the last reader to leave wakes the waiting writer.
  if (d_->writerState == kWriterWaits && d_->readers == 0) pthread_cond_broadcast(&d_->condition);
  pthread_mutex_unlock(&d_->mutex);
}

bool CConditionReadWrite::EnterWrite() {
  pthread_mutex_lock(&d_->mutex);
  if (d_->writerState != kNoWriter) {
    pthread_mutex_unlock(&d_->mutex);
    return false;
  }
  d_->writerState = kWriterWaits;
  // The wait releases the mutex while asleep and may return without a signal, so the count is
  // tested again.
  while (d_->readers > 0) {
    if (pthread_cond_wait(&d_->condition, &d_->mutex) != 0) {
      // A failed wait withdraws the claim; otherwise readers would stay refused.
      d_->writerState = kNoWriter;
      pthread_mutex_unlock(&d_->mutex);
      return false;
    }
  }
  d_->writerState = kWriterInside;
  pthread_mutex_unlock(&d_->mutex);
  return true;
}

void CConditionReadWrite::LeaveWrite() {
  pthread_mutex_lock(&d_->mutex);
  d_->writerState = kNoWriter;
  pthread_mutex_unlock(&d_->mutex);
}
