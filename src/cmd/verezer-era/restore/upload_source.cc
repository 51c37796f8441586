/*
 * Builds the run's one decompressor and shard reader, and points both at each new shard file in
 * turn.
 */
#include "cmd/verezer-era/restore/upload_source.h"

namespace rivezara::cmd::verezer_era::restore {

errors::Result<std::unique_ptr<UploadSource>> UploadSource::New() {
  RZ_ASSIGN_OR_RETURN(std::unique_ptr<gzip::ReadAheadReader> gz, gzip::ReadAheadReader::New());
  return std::unique_ptr<UploadSource>(new UploadSource(std::move(gz)));
}

// gz_ is declared before shard_, so it exists when shard_ binds to it and is destroyed after it.
UploadSource::UploadSource(std::unique_ptr<gzip::ReadAheadReader> gz)
    : gz_(std::move(gz)),
      shard_(*gz_, 0),
      copy_(std::make_unique_for_overwrite<char[]>(kCopyBuffer)) {}

ShardReader& UploadSource::Begin(io::Reader& file, int64_t size) {
  gz_->Start(file);
  shard_.Reset(size);
  return shard_;
}

void UploadSource::End() { gz_->End(); }

}  // namespace rivezara::cmd::verezer_era::restore
