/*
 * Keeps untyped pointers in a doubly linked chain that can be walked either by the built-in cursor
 * or by an element the caller holds. Adding, deleting and moving all keep the first and last
 * pointers in step with the chain. Unlink and InsertAfter do the relinking and leave the count
 * alone, so a move changes only the order.
 */
#include "CListData.h"

namespace {

// The data pointer is optional: with null the caller learns only whether there is an element.
bool HandOut(CListData::LIST_ELEMENT* element, void** data) {
  if (element == nullptr) return false;
  if (data != nullptr) *data = element->data;
  return true;
}

}  // namespace

CListData::LIST_ELEMENT* CListData::AddToStart(void* data) {
  auto* element = new LIST_ELEMENT{data, nullptr, first_};
  if (first_ != nullptr) first_->prev = element;
  first_ = element;
  // In an empty list the new element is also the last one.
  if (last_ == nullptr) last_ = element;
  ++count_;
  return element;
}

CListData::LIST_ELEMENT* CListData::AddToEnd(void* data) {
  auto* element = new LIST_ELEMENT{data, last_, nullptr};
  if (last_ != nullptr) last_->next = element;
  last_ = element;
  if (first_ == nullptr) first_ = element;
  ++count_;
  return element;
}

bool CListData::GetFirst(void** data) {
  if (first_ == nullptr) return false;
  cursor_ = first_;
  return HandOut(cursor_, data);
}

bool CListData::GetLast(void** data) {
  if (last_ == nullptr) return false;
  cursor_ = last_;
  return HandOut(cursor_, data);
}

bool CListData::GetNext(void** data) {
  // At the end the cursor stays on the last element, so GetPrev can still walk back from there.
  if (cursor_ == nullptr || cursor_->next == nullptr) return false;
  cursor_ = cursor_->next;
  return HandOut(cursor_, data);
}

bool CListData::GetPrev(void** data) {
  if (cursor_ == nullptr || cursor_->prev == nullptr) return false;
  cursor_ = cursor_->prev;
  return HandOut(cursor_, data);
}

bool CListData::GetFirst(LIST_ELEMENT** element, void** data) const {
  if (element == nullptr || first_ == nullptr) return false;
  *element = first_;
  return HandOut(*element, data);
}

bool CListData::GetLast(LIST_ELEMENT** element, void** data) const {
  if (element == nullptr || last_ == nullptr) return false;
  *element = last_;
  return HandOut(*element, data);
}

bool CListData::GetNext(LIST_ELEMENT** element, void** data) const {
  // On failure the caller's element is unchanged, so a finished walk still holds the last element.
  if (element == nullptr || *element == nullptr || (*element)->next == nullptr) return false;
  *element = (*element)->next;
  return HandOut(*element, data);
}

bool CListData::GetPrev(LIST_ELEMENT** element, void** data) const {
  if (element == nullptr || *element == nullptr || (*element)->prev == nullptr) return false;
  *element = (*element)->prev;
  return HandOut(*element, data);
}

bool CListData::GetCurrent(LIST_ELEMENT** element, void** data) const {
  if (element == nullptr) return false;
  return HandOut(*element, data);
}

// The element must belong to this list: a missing neighbour is taken to mean that it is the first
// or the last.
void CListData::Unlink(LIST_ELEMENT* element) {
  if (element->prev != nullptr)
    element->prev->next = element->next;
  else
    first_ = element->next;
  if (element->next != nullptr)
    element->next->prev = element->prev;
  else
    last_ = element->prev;
  element->prev = element->next = nullptr;
}

// Expects an element already unlinked and a target still in the list.
void CListData::InsertAfter(LIST_ELEMENT* element, LIST_ELEMENT* target) {
  element->prev = target;
  element->next = target->next;
  if (target->next != nullptr)
    target->next->prev = element;
  else
    last_ = element;
  target->next = element;
}

void CListData::DeleteAt(LIST_ELEMENT* element) {
  if (element == nullptr) return;
  Unlink(element);
  delete element;
  --count_;
}

void CListData::DeleteAll() {
  LIST_ELEMENT* element = first_;
  while (element != nullptr) {
    // Read before the delete, since the element's memory is gone afterwards.
    LIST_ELEMENT* next = element->next;
    delete element;
    element = next;
  }
  ResetList();
}

void CListData::ResetList() {
  first_ = last_ = cursor_ = nullptr;
  count_ = 0;
}

// In the list A, B, C, moving B gives B, A, C and leaves the caller at C. After moving the last
// element the caller holds null. If the element is already first, the result is false and the
// caller's element does not advance.
bool CListData::MoveToStart(LIST_ELEMENT** element) {
  if (element == nullptr || *element == nullptr || first_ == nullptr || *element == first_) return false;
  LIST_ELEMENT* moved = *element;
  *element = moved->next;
  // The moved element is not the first, so first_ is still valid after this.
  Unlink(moved);
  moved->next = first_;
  first_->prev = moved;
  first_ = moved;
  return true;
}

bool CListData::MoveAfter(LIST_ELEMENT* element, LIST_ELEMENT* target, LIST_ELEMENT** next) {
  if (element == nullptr || target == nullptr || element == target) return false;
  // Taken before the relinking, which changes element->next.
  if (next != nullptr) *next = element->next;
  // Already in place: this counts as success and next is still filled.
  if (target->next == element) return true;
  Unlink(element);
  InsertAfter(element, target);
  return true;
}

bool CListData::MoveToEnd(LIST_ELEMENT** element) {
  if (element == nullptr) return false;
  // The element to move is passed by value, so writing its successor back through the same pointer
  // does not disturb the move. An empty list or an element already last gives false.
  return MoveAfter(*element, last_, element);
}
