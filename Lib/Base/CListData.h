// A doubly linked list of untyped pointers with a built-in cursor. The list
// owns its elements, never the data they point to.
#pragma once

#include <cstdint>

class CListData {
 public:
  struct LIST_ELEMENT {
    void* data;
    LIST_ELEMENT* prev;
    LIST_ELEMENT* next;
  };

  CListData() = default;
  // Frees nothing: call DeleteAll first.
  ~CListData() = default;
  CListData(const CListData&) = delete;
  CListData& operator=(const CListData&) = delete;

  LIST_ELEMENT* AddToStart(void* data);
  LIST_ELEMENT* AddToEnd(void* data);

  // Walks with the built-in cursor.
  bool GetFirst(void** data);
  bool GetLast(void** data);
  bool GetNext(void** data);
  bool GetPrev(void** data);

  // Walks with the caller's element; the cursor is left alone.
  bool GetFirst(LIST_ELEMENT** element, void** data) const;
  bool GetLast(LIST_ELEMENT** element, void** data) const;
  bool GetNext(LIST_ELEMENT** element, void** data) const;
  bool GetPrev(LIST_ELEMENT** element, void** data) const;
  bool GetCurrent(LIST_ELEMENT** element, void** data) const;

  // The cursor is not moved: it must not be used after its element was deleted.
  void DeleteAt(LIST_ELEMENT* element);
  void DeleteAll();
  // Forgets every element without freeing it.
  void ResetList();
  std::int32_t GetCount() const { return count_; }

  // Moves the element to the front; the in/out element becomes its former
  // successor so that a walk can go on.
  bool MoveToStart(LIST_ELEMENT** element);
  // Moves the element right after the target; next receives its former
  // successor.
  bool MoveAfter(LIST_ELEMENT* element, LIST_ELEMENT* target, LIST_ELEMENT** next);
  bool MoveToEnd(LIST_ELEMENT** element);

 private:
  void Unlink(LIST_ELEMENT* element);
  void InsertAfter(LIST_ELEMENT* element, LIST_ELEMENT* target);

  LIST_ELEMENT* first_ = nullptr;
  LIST_ELEMENT* last_ = nullptr;
  LIST_ELEMENT* cursor_ = nullptr;
  std::int32_t count_ = 0;
};
