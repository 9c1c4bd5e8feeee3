// Shared files: the platform's locked, atomic update, with the door's
// endings held off while a save runs.
#include <portico/door/setup/setup.h>
#include <portico/door/setup/sharedfile.h>
#include <portico/platform/files/shared.h>

namespace portico {

namespace {

SharedLimits LimitsOf(const SharedFileOptions& options) {
  SharedLimits limits;
  limits.LockWait = std::chrono::milliseconds(options.LockWaitMs);
  limits.MaxBytes = options.MaxBytes;
  limits.FromEnd = options.FromEnd;
  limits.LockName = options.LockName;
  limits.TemporaryPrefix = options.TemporaryPrefix;
  return limits;
}

SharedFileStatus StatusOf(SharedOutcome outcome) {
  switch (outcome) {
    case SharedOutcome::Done: return SharedFileStatus::Done;
    case SharedOutcome::Missing: return SharedFileStatus::Missing;
    case SharedOutcome::Busy: return SharedFileStatus::Busy;
    case SharedOutcome::TooLarge: return SharedFileStatus::TooLarge;
    case SharedOutcome::Declined: return SharedFileStatus::Declined;
    case SharedOutcome::Failed: return SharedFileStatus::Failed;
  }
  return SharedFileStatus::Failed;
}

SharedFileResult ResultOf(SharedReport report) {
  SharedFileResult result;
  result.Status = StatusOf(report.Outcome);
  result.Message = std::move(report.Message);
  result.Bytes = std::move(report.Bytes);
  result.FileName = std::move(report.FileName);
  return result;
}

}  // namespace

SharedFileResult DoorReadSharedFile(std::string_view path, const SharedFileOptions& options) {
  return ResultOf(ReadShared(std::string(path), LimitsOf(options)));
}

SharedFileResult DoorUpdateSharedFile(std::string_view path, const SharedFileChange& change,
                                      const SharedFileOptions& options) {
  DoorCriticalSection saving;  // first: the save is done, its files closed, before an ending
  return ResultOf(UpdateShared(std::string(path), LimitsOf(options), change));
}

SharedFileResult DoorAddNumberedFile(std::string_view folder, const NumberedFileNames& names,
                                     const NumberedFileContents& contents, const SharedFileOptions& options) {
  DoorCriticalSection saving;
  return ResultOf(AddNumbered(std::string(folder), names.Prefix, names.Suffix, names.Digits, LimitsOf(options),
                              contents));
}

}  // namespace portico
