// An object made the current one of its kind on the calling thread while a scope lives (null:
// none), the one before restored when the scope ends. The engine's per-document caches are found
// this way by the PDF core functions the program defines again (extract/CoreSymbol.h), which the
// core calls without a way to hand them anything of ours.
#pragma once

template <class T>
class CThreadCurrent {
 public:
  explicit CThreadCurrent(T* object) : previous_(current_) { current_ = object; }
  ~CThreadCurrent() { current_ = previous_; }
  CThreadCurrent(const CThreadCurrent&) = delete;
  CThreadCurrent& operator=(const CThreadCurrent&) = delete;

  // The object of the innermost scope alive on this thread, or null.
  static T* Current() { return current_; }

 private:
  static inline thread_local T* current_ = nullptr;
  T* previous_;
};
