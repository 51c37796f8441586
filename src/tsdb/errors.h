// The storage layer's error values, compared by identity, and the pattern of series
// segment file names.
#pragma once

#include "platform/errors/errors.h"

namespace re2 {
class RE2;
}  // namespace re2

namespace rivezara::tsdb {

using errors::Error;

extern const Error ErrFormatNotFound;                      // "format not found"
extern const Error ErrUnknownEngineFormat;                 // "unknown engine format"
extern const Error ErrIndexClosing;                        // "index is closing"
extern const Error ErrSeriesFileClosed;                    // "tsdb: series file closed"
extern const Error ErrInvalidSeriesPartitionID;            // "tsdb: invalid series partition id"
extern const Error ErrInvalidSeriesIndex;                  // "invalid series index"
extern const Error ErrSeriesPartitionClosed;               // "tsdb: series partition closed"
extern const Error ErrSeriesPartitionCompactionCancelled;  // "tsdb: series partition ..."
extern const Error ErrInvalidSeriesSegment;                // "invalid series segment"
extern const Error ErrInvalidSeriesSegmentVersion;         // "invalid series segment version"
extern const Error ErrSeriesSegmentNotWritable;            // "series segment not writable"
extern const Error ErrFieldOverflow;                       // "field overflow"
extern const Error ErrFieldTypeConflict;                   // "field type conflict"
extern const Error ErrFieldNotFound;                       // "field not found"
extern const Error ErrFieldUnmappedID;                     // "field ID not mapped"
extern const Error ErrEngineClosed;                        // "engine is closed"
extern const Error ErrShardDisabled;                       // "shard is disabled"
extern const Error ErrUnknownFieldsFormat;                 // "unknown field index format"
extern const Error ErrUnknownFieldType;                    // "unknown field type"
extern const Error ErrShardNotIdle;                        // "shard not idle"
// "shard not found": a data node's error text ends in it when the node lacks the shard.
extern const Error ErrShardNotFound;
extern const Error ErrStoreClosed;         // "store is closed"
extern const Error ErrShardDeletion;       // "shard is being deleted"
extern const Error ErrMultipleIndexTypes;  // "cannot delete data. DB contains shards using ..."

// A series segment's file name: exactly four lower-case hexadecimal digits.
const re2::RE2& seriesSegmentFilenameRegex();

}  // namespace rivezara::tsdb
