// What storage cursors report and the shapes of cursors over a series' values. Nothing in
// this tree implements the interfaces; they give the engine interface its signatures.
#pragma once

#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>

#include "models/tags.h"
#include "platform/errors/result.h"

namespace rivezara::tsdb::cursors {

// What a cursor scanned.
struct CursorStats {
  int64_t ScannedValues = 0;
  int64_t ScannedBytes = 0;

  // Adds other's counts to these, wrapping like two's-complement 64-bit integers.
  void Add(const CursorStats& other);
};

// A request for a cursor over one field of one series. Tags may view bytes the caller
// keeps alive while the request is used.
struct CursorRequest {
  std::string Name;
  models::Tags Tags;
  std::string Field;
  bool Ascending = false;
  int64_t StartTime = 0;
  int64_t EndTime = 0;
};

class Cursor {
 public:
  virtual ~Cursor() = default;
  virtual void Close() = 0;
  virtual errors::Error Err() = 0;
  virtual CursorStats Stats() = 0;
};

class CursorIterator {
 public:
  virtual ~CursorIterator() = default;
  // The cursor for the request, or none (null) when the series has no such field; fails
  // when `stop` is requested first.
  virtual errors::Result<std::unique_ptr<Cursor>> Next(std::stop_token stop,
                                                       const CursorRequest& req) = 0;
  virtual CursorStats Stats() = 0;
};

}  // namespace rivezara::tsdb::cursors
