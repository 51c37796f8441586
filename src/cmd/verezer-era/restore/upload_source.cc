#include "cmd/verezer-era/restore/upload_source.h"

namespace rivezara::cmd::verezer_era::restore {

UploadSource::UploadSource()
    : shard_(gz_, 0), copy_(std::make_unique_for_overwrite<char[]>(kCopyBuffer)) {}

ShardReader& UploadSource::Begin(io::Reader& file, int64_t size) {
  gz_.Start(file);
  shard_.Reset(size);
  return shard_;
}

void UploadSource::End() { gz_.End(); }

}  // namespace rivezara::cmd::verezer_era::restore
