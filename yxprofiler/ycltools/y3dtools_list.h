// Y3DToolsList<T>: the OpenCL layer's value list. A doubly linked list of copies of T with its own
// recursive lock (y3dToolsDrvAllocCritSect) and a modification counter that every insert, remove
// and reset advances. Values are compared with T's operator==.
//
// Nothing hands out a node: lookups answer a copy of the value, and the walks either hold the
// list's lock for the whole walk (ForEach) or work on a copy (Snapshot), so a value is never used
// after another thread has removed it.
#ifndef YCLTOOLS_Y3DTOOLS_LIST_H
#define YCLTOOLS_Y3DTOOLS_LIST_H

#include <stdint.h>

#include <new>
#include <vector>

#include "y3dtools.h"
#include "y3dtools_guards.h"

template <class T>
class Y3DToolsList {
 public:
  Y3DToolsList() : lock_(y3dToolsDrvAllocCritSect()) {}
  ~Y3DToolsList() {
    Reset();
    y3dToolsDrvFreeCritSect(lock_);
  }
  Y3DToolsList(const Y3DToolsList&) = delete;
  Y3DToolsList& operator=(const Y3DToolsList&) = delete;

  // Appends a copy at the tail; false (and nothing changed) when no node can be allocated.
  bool Insert(const T& value) {
    Node* node = new (std::nothrow) Node{nullptr, nullptr, value};
    if (!node) return false;
    Y3DToolsCritSectGuard held(lock_);
    ++modifications_;
    node->prev = tail_;
    if (tail_)
      tail_->next = node;
    else
      head_ = node;
    tail_ = node;
    ++count_;
    return true;
  }

  // Removes the first value equal to value; false when there is none. The counter advances
  // either way.
  bool Remove(const T& value) {
    Node* found = nullptr;
    {
      Y3DToolsCritSectGuard held(lock_);
      ++modifications_;
      for (Node* n = head_; n; n = n->next) {
        if (n->value == value) {
          found = n;
          break;
        }
      }
      if (!found) return false;
      (found->prev ? found->prev->next : head_) = found->next;
      (found->next ? found->next->prev : tail_) = found->prev;
      --count_;
    }
    delete found;
    return true;
  }

  // Removes every value.
  void Reset() {
    Node* all;
    {
      Y3DToolsCritSectGuard held(lock_);
      ++modifications_;
      all = head_;
      head_ = tail_ = nullptr;
      count_ = 0;
    }
    while (all) {
      Node* next = all->next;
      delete all;
      all = next;
    }
  }

  // True when a value equal to value is listed; its copy goes to out when out is not null.
  bool Find(const T& value, T* out = nullptr) const {
    return FindIf([&](const T& v) { return v == value; }, out);
  }

  // The first value for which match answers true, as Find does.
  template <class Match>
  bool FindIf(Match match, T* out = nullptr) const {
    Y3DToolsCritSectGuard held(lock_);
    for (Node* n = head_; n; n = n->next) {
      if (match(n->value)) {
        if (out) *out = n->value;
        return true;
      }
    }
    return false;
  }

  // Calls fn on every value from the head, with the list's lock held for the whole walk (the lock
  // is recursive: fn may look the list up, but must not insert or remove).
  template <class Fn>
  void ForEach(Fn fn) {
    Y3DToolsCritSectGuard held(lock_);
    for (Node* n = head_; n; n = n->next) fn(n->value);
  }

  // Copies of every value, head first.
  std::vector<T> Snapshot() const {
    Y3DToolsCritSectGuard held(lock_);
    std::vector<T> out;
    out.reserve(count_);
    for (Node* n = head_; n; n = n->next) out.push_back(n->value);
    return out;
  }

  uint32_t Count() const {
    Y3DToolsCritSectGuard held(lock_);
    return count_;
  }
  // 1 at construction; every insert, remove and reset advances it.
  uint32_t Modifications() const {
    Y3DToolsCritSectGuard held(lock_);
    return modifications_;
  }
  // The list's lock, for a holder that keeps a step of its own together with the list.
  void* Lock() const { return lock_; }

 private:
  struct Node {
    Node* next;
    Node* prev;
    T value;
  };
  void* lock_;
  Node* head_ = nullptr;
  Node* tail_ = nullptr;
  uint32_t count_ = 0;
  uint32_t modifications_ = 1;
};

#endif
