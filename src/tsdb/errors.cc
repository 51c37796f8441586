/*
 * Defines the storage layer's shared error constants and the compiled pattern for segment file
 * names. Each error is built once at namespace scope, and callers recognise it by that one object,
 * also when it is wrapped as a cause; a new Error with the same text does not match it.
 */
#include "tsdb/errors.h"

#include <re2/re2.h>

namespace rivezara::tsdb {

const Error ErrFormatNotFound = Error::New("format not found");
const Error ErrUnknownEngineFormat = Error::New("unknown engine format");
const Error ErrIndexClosing = Error::New("index is closing");
const Error ErrSeriesFileClosed = Error::New("tsdb: series file closed");
const Error ErrInvalidSeriesPartitionID = Error::New("tsdb: invalid series partition id");
const Error ErrInvalidSeriesIndex = Error::New("invalid series index");
const Error ErrSeriesPartitionClosed = Error::New("tsdb: series partition closed");
const Error ErrSeriesPartitionCompactionCancelled =
    Error::New("tsdb: series partition compaction cancelled");
const Error ErrInvalidSeriesSegment = Error::New("invalid series segment");
const Error ErrInvalidSeriesSegmentVersion = Error::New("invalid series segment version");
const Error ErrSeriesSegmentNotWritable = Error::New("series segment not writable");
const Error ErrFieldOverflow = Error::New("field overflow");
const Error ErrFieldTypeConflict = Error::New("field type conflict");
const Error ErrFieldNotFound = Error::New("field not found");
const Error ErrFieldUnmappedID = Error::New("field ID not mapped");
const Error ErrEngineClosed = Error::New("engine is closed");
const Error ErrShardDisabled = Error::New("shard is disabled");
const Error ErrUnknownFieldsFormat = Error::New("unknown field index format");
const Error ErrUnknownFieldType = Error::New("unknown field type");
const Error ErrShardNotIdle = Error::New("shard not idle");
// Keep this wording: a data node reports a lacking shard as text that ends in it.
const Error ErrShardNotFound = Error::New("shard not found");
const Error ErrStoreClosed = Error::New("store is closed");
const Error ErrShardDeletion = Error::New("shard is being deleted");
const Error ErrMultipleIndexTypes = Error::New(
    "cannot delete data. DB contains shards using both inmem and tsi1 indexes. Please convert "
    "all shards to use the same index type to delete data.");

const re2::RE2& seriesSegmentFilenameRegex() {
  // Compiled on the first call and shared afterwards; C++ makes the initialization of a
  // function-local static thread-safe. The anchors make even a partial match cover the whole name,
  // so "00ff" matches while "00000" and "00FF" do not.
  static const re2::RE2 re("^[0-9a-f]{4}$");
  return re;
}

}  // namespace rivezara::tsdb
